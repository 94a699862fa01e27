// calldoor's command line: where the caller is, where the call's drop file is, which node this
// is, and what to run on a page.
//
// ParseDoorOptions reads the words after the program's name in the style of GNU tools: a word
// starting with "--" is an option, written "--name VALUE" or "--name=VALUE"; "--" alone ends the
// options. Every other word is ignored, as the door has always ignored its arguments, so a door
// started without options behaves exactly as before; those with one dash are listed in `ignored`.
// Options:
//   --stdio              the caller is on standard input and output
//   --socket FD          the caller is on the inherited socket descriptor FD (0 or more)
//   --door32 PATH        read the call from a DOOR32.SYS file
//   --drop PATH          the DOOR.SYS to read in place of CONFIG.DAT's item 2
//   --node N             the node number (1 or more); "auto": the lowest free node (node_auto),
//                        on the caller's lines only
//   --page-command CMD   a shell command run on every page
//   --idle-limit MINUTES the caller's lines end a call nobody types in for that long
//   --exit-pause SECONDS the caller's lines keep the last words on screen for that long
//   --first-key-limit SECONDS  the caller's lines end a call from which nothing has come by then
//   --dir DIR            the door directory (default: the current one)
//   --chat-log           keep each chat's lines in a file under chats/
//   --leave-note         a caller whose page nobody answered may leave the SysOp a note
//   --help, --version    print the usage or the version and end (also -h and -V)
// The parser is pure: it touches no file and prints nothing. An unknown option, a missing or
// malformed value, a value given to a flag (--stdio, --chat-log, --help, --version), or --stdio
// together with --socket gives `error`, one line naming the option; the options are then
// meaningless. A later option of the same name wins over an earlier one. "--node auto" without
// --stdio, --socket or --door32 is an error too.
#pragma once

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brellix {

struct DoorOptions {
  bool stdio = false;
  std::optional<int> socket_fd;
  std::optional<std::string> door32_path;
  std::optional<std::string> drop_path;
  std::optional<int> node;
  bool node_auto = false;
  std::optional<std::string> page_command;
  std::optional<std::chrono::milliseconds> idle_limit;       // a decimal number of minutes
  std::optional<std::chrono::milliseconds> exit_pause;       // a decimal number of seconds
  std::optional<std::chrono::milliseconds> first_key_limit;  // a decimal number of seconds
  std::optional<std::string> dir;
  bool chat_log = false;
  bool leave_note = false;
  bool help = false;
  bool version = false;

  bool operator==(const DoorOptions&) const = default;
};

struct ParsedDoorOptions {
  DoorOptions options;
  std::string error;  // empty when the words were good
  // Words with one dash that are not -h or -V ("-node", "-"): ignored as every other word, but
  // worth a word to the SysOp, who may have meant an option (IgnoredWordsLine).
  std::vector<std::string> ignored;

  bool ok() const { return error.empty(); }
};

ParsedDoorOptions ParseDoorOptions(std::span<const std::string_view> words);

// The options file, calldoor.conf in the door directory: one option a line, written as on the
// command line with or without its dashes and in any letter case ("node 3", "--node=3",
// "Node 3", "stdio"); the value is the rest of the line, taken as it stands (no quoting), spaces
// at its ends dropped. Empty lines and lines whose first character other than a space is '#' are
// skipped. `dir`, `help` and `version` belong on the command line only. Gives the options as
// command-line words ("--node=3"), or `error` for the first bad line: "FILE line N: WHY"; an
// unknown key's WHY lists the keys the file takes.
struct DoorConfig {
  std::vector<std::string> words;
  std::string error;
};
DoorConfig ParseDoorConfig(std::string_view text, std::string_view file);

// The keys calldoor.conf takes: every option but dir, help and version.
std::vector<std::string_view> DoorConfigKeys();

// The words to parse when the file gives `config`: the file's first, so that the command line
// wins (a later option wins), without the file's --stdio and --socket when the command line
// (`command_line`, parsed as `given`) names either.
std::vector<std::string_view> WordsWithConfig(const DoorConfig& config,
                                              std::span<const std::string_view> command_line,
                                              const DoorOptions& given);

// True when no option that changes the run is set (--dir only moves it): the door runs as it
// always has.
bool NoDoorOptions(const DoorOptions& options);

// The line that names `ignored` for the SysOp ("" when there are none): "ignored '-node' ...".
std::string IgnoredWordsLine(std::span<const std::string> ignored);

// The text --help prints, lines ending in LF.
std::string DoorUsage();

}  // namespace brellix
