// calldoor's command line: where the caller is, where the call's drop file is, which node this
// is, and what to run on a page.
//
// ParseDoorOptions reads the words after the program's name in the style of GNU tools: a word
// starting with "--" is an option, written "--name VALUE" or "--name=VALUE"; "--" alone ends the
// options. Every other word is ignored, as the door has always ignored its arguments, so a door
// started without options behaves exactly as before. Options:
//   --stdio              the caller is on standard input and output
//   --socket FD          the caller is on the inherited socket descriptor FD (0 or more)
//   --door32 PATH        read the call from a DOOR32.SYS file
//   --drop PATH          the DOOR.SYS to read in place of CONFIG.DAT's item 2
//   --node N             the node number (1 or more); "auto": the lowest free node (node_auto),
//                        on the caller's lines only
//   --page-command CMD   a shell command run on every page
//   --idle-limit MINUTES the caller's lines end a call nobody types in for that long
//   --exit-pause SECONDS the caller's lines keep the last words on screen for that long
//   --help, --version    print the usage or the version and end
// The parser is pure: it touches no file and prints nothing. An unknown option, a missing or
// malformed value, a value given to --stdio, --help or --version, or --stdio together with
// --socket gives `error`, one line naming the option; the options are then meaningless. A later
// option of the same name wins over an earlier one. "--node auto" without --stdio, --socket or
// --door32 is an error too.
#pragma once

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace brellix {

struct DoorOptions {
  bool stdio = false;
  std::optional<int> socket_fd;
  std::optional<std::string> door32_path;
  std::optional<std::string> drop_path;
  std::optional<int> node;
  bool node_auto = false;
  std::optional<std::string> page_command;
  std::optional<std::chrono::milliseconds> idle_limit;  // a decimal number of minutes
  std::optional<std::chrono::milliseconds> exit_pause;  // a decimal number of seconds
  bool help = false;
  bool version = false;
};

struct ParsedDoorOptions {
  DoorOptions options;
  std::string error;  // empty when the words were good

  bool ok() const { return error.empty(); }
};

ParsedDoorOptions ParseDoorOptions(std::span<const std::string_view> words);

// The text --help prints, lines ending in LF.
std::string DoorUsage();

}  // namespace brellix
