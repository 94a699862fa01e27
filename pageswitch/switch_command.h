// The command line of BELLUP and BELLDOWN, and the door directory they switch.
//
// ParseSwitchWords reads the words after the program's name: `--help`, `--version` and
// `--dir DIR` (or `--dir=DIR`) are options; any other word starting with "--" is an error, one
// line naming it; every other word is ignored, as the switches always ignored their words. It is
// pure: it touches nothing and prints nothing.
//
// IsDoorDirectory says whether `dir` looks like a door directory: it holds PAGE.DAT or CONFIG.DAT
// (in any letter case) or an entry named `calldoor`. It only looks; it never creates anything.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace brellix {

struct SwitchWords {
  bool help = false;
  bool version = false;
  std::optional<std::string> dir;
  std::string error;  // empty when the words were good
};

SwitchWords ParseSwitchWords(std::span<const std::string_view> words);

// The text --help prints for `program` (BELLUP or BELLDOWN), lines ending in LF.
std::string SwitchUsage(std::string_view program, bool on);

bool IsDoorDirectory(const std::string& dir);

}  // namespace brellix
