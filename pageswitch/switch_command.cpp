#include "pageswitch/switch_command.h"

#include <sys/stat.h>

#include "platform/case_insensitive_path.h"

namespace brellix {

SwitchWords ParseSwitchWords(std::span<const std::string_view> words) {
  SwitchWords parsed;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string_view word = words[i];
    if (word == "--help" || word == "-h") {
      parsed.help = true;
    } else if (word == "--version" || word == "-V") {
      parsed.version = true;
    } else if (word == "--dir" || word.starts_with("--dir=")) {
      std::string_view value;
      if (word == "--dir") {
        if (i + 1 < words.size()) value = words[++i];
      } else {
        value = word.substr(6);
      }
      if (value.empty()) {
        parsed.error = "option '--dir' needs a directory";
        return parsed;
      }
      parsed.dir = std::string(value);
    } else if (word.starts_with("--")) {
      parsed.error = "unknown option '" + std::string(word) + "'";
      return parsed;
    }
  }
  return parsed;
}

std::string SwitchUsage(std::string_view program, bool on) {
  const std::string name(program);
  return "Usage: " + name + " [--dir DIR]\n" + "Switches paging " + (on ? "on" : "off") +
         ": PAGE.DAT in the door directory gets " + (on ? "YES" : "NO") + ".\n" +
         "\n"
         "  --dir DIR   the door directory (default: the current one, which must hold\n"
         "              PAGE.DAT, CONFIG.DAT or calldoor)\n"
         "  -h, --help     show this help and end\n"
         "  -V, --version  show the version and end\n"
         "Other words are ignored: the switch acts whatever else its command line holds.\n";
}

bool IsDoorDirectory(const std::string& dir) {
  struct stat info;
  for (const char* name : {"PAGE.DAT", "CONFIG.DAT"}) {
    if (lstat(ResolveCaseInsensitive(dir + "/" + name).c_str(), &info) == 0) return true;
  }
  // This name must match in letter case, unlike the two above. lstat also counts a link whose
  // target is gone.
  return lstat((dir + "/calldoor").c_str(), &info) == 0;
}

}  // namespace brellix
