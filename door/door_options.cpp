/*
 * Turns the command line and the text of a settings file into one set of options. ParseDoorConfig
 * rewrites each line as a "--name=value" word and tries it alone, WordsWithConfig puts those words
 * before the command line's, and ParseDoorOptions parses the joined list. A later word overwrites
 * an earlier one, which is how the command line wins. Both sources look names up in kOptions, so
 * they accept the same spelling and values. Errors are returned as text, and the first bad word or
 * line ends the parse.
 */
#include "door/door_options.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <limits>
#include <vector>

namespace brellix {
namespace {

// Decides whether an option takes a value and how it is checked: a flag takes none, a descriptor
// starts at 0, a node at 1 or is "auto", a text may not be empty, and minutes and seconds both end
// up as milliseconds.
enum class Kind { kFlag, kDescriptor, kNode, kText, kMinutes, kSeconds };

struct OptionRow {
  std::string_view name;
  Kind kind;
};

// A row makes a name known, but a flag, text or time is stored only where ParseEachWord compares
// that name, so a new row needs an assignment there as well. DoorConfigKeys lists the names in
// this order.
constexpr OptionRow kOptions[] = {
    {"stdio", Kind::kFlag},
    {"socket", Kind::kDescriptor},
    {"door32", Kind::kText},
    {"drop", Kind::kText},
    {"node", Kind::kNode},
    {"page-command", Kind::kText},
    {"help", Kind::kFlag},
    {"version", Kind::kFlag},
    {"idle-limit", Kind::kMinutes},
    {"exit-pause", Kind::kSeconds},
    {"dir", Kind::kText},
    {"chat-log", Kind::kFlag},
    {"first-key-limit", Kind::kSeconds},
    {"leave-note", Kind::kFlag},
};

// Options that only make sense on the command line, not in the door directory's file.
constexpr std::string_view kCommandLineOnly[] = {"dir", "help", "version"};

// Dropping CR lets files with CRLF line ends work. In "  node 3\r" the first kept byte is at 2 and
// the last at 7, so 7 - 2 + 1 = 6 bytes remain: "node 3".
std::string_view Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

const OptionRow* FindOption(std::string_view name) {
  for (const OptionRow& row : kOptions) {
    if (row.name == name) return &row;
  }
  return nullptr;
}

// A whole decimal number within [low, high], nothing before or after it.
std::optional<int> Number(std::string_view text, int low, int high) {
  int value = 0;
  const char* end = text.data() + text.size();
  // from_chars stops at the first byte that is no digit, so "5x" leaves stop short of end and is
  // refused. A number too large for int sets error, and "-1" parses but falls below low.
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end || value < low || value > high) {
    return std::nullopt;
  }
  return value;
}

// A time of `unit` milliseconds each, written as a decimal number with an optional fraction
// ("10", "0.05", ".5"), at most `most_units`; to the nearest millisecond.
std::optional<std::chrono::milliseconds> Duration(std::string_view text, long long unit,
                                                  long long most_units) {
  const std::size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  // Refuses "" and "."; the later check on an empty fraction refuses "5.", while ".5" passes both.
  if (whole.empty() && fraction.empty()) return std::nullopt;
  long long units = 0;
  for (const char c : whole) {
    if (c < '0' || c > '9') return std::nullopt;
    units = units * 10 + (c - '0');
    // Checked after each digit, so units stays small enough that the next multiplication cannot
    // overflow, however long the text is.
    if (units > most_units) return std::nullopt;
  }
  if (point != std::string_view::npos && fraction.empty()) return std::nullopt;
  long long ms = units * unit;
  // Each fraction digit is worth a tenth of the one before. For "0.05" minutes, unit is 60000: the
  // 0 is worth 6000 each and adds nothing, the 5 is worth 600 each and adds 3000 ms.
  long long scale = unit;
  for (const char c : fraction) {
    if (c < '0' || c > '9') return std::nullopt;
    scale /= 10;  // digits past a millisecond still have to be digits, but add nothing
    ms += (c - '0') * scale;
  }
  // The whole part alone can sit exactly at the limit, so the fraction needs this second check:
  // "3600.5" seconds passes the loop above with 3600 and is refused here.
  if (ms > most_units * unit) return std::nullopt;
  return std::chrono::milliseconds(ms);
}

std::string Quoted(std::string_view word) { return "'" + std::string(word) + "'"; }

// The words one by one; the checks of options together are ParseDoorOptions's.
ParsedDoorOptions ParseEachWord(std::span<const std::string_view> words) {
  ParsedDoorOptions parsed;
  DoorOptions& options = parsed.options;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string_view word = words[i];
    // Whatever follows "--" is dropped without being reported as ignored.
    if (word == "--") break;
    if (word == "-h") options.help = true;
    if (word == "-V") options.version = true;
    // A single-dash word such as "-node" is collected and parsing goes on, so it is no error;
    // IgnoredWordsLine can tell of it later. Words without a dash are skipped in silence.
    if (word.starts_with("-") && !word.starts_with("--") && word != "-h" && word != "-V") {
      parsed.ignored.emplace_back(word);
    }
    if (!word.starts_with("--")) continue;
    const std::string_view body = word.substr(2);
    // Only the first '=' splits the word, so a value may hold more of them: "--page-command=A=1
    // run" gives the value "A=1 run".
    const std::size_t equals = body.find('=');
    const std::string_view name = body.substr(0, equals);
    const OptionRow* row = FindOption(name);
    const std::string option = "--" + std::string(name);
    if (row == nullptr) {
      parsed.error = "unknown option " + Quoted(word);
      return parsed;
    }
    // Kept optional to tell "--dir=" (an empty value) from "--dir" (none yet, so the next word is
    // taken). It also makes "--stdio=" an error, although nothing follows the sign.
    std::optional<std::string_view> value;
    if (equals != std::string_view::npos) value = body.substr(equals + 1);
    if (row->kind == Kind::kFlag) {
      if (value) {
        parsed.error = "option " + Quoted(option) + " takes no value";
        return parsed;
      }
      if (name == "stdio") options.stdio = true;
      if (name == "chat-log") options.chat_log = true;
      if (name == "leave-note") options.leave_note = true;
      if (name == "help") options.help = true;
      if (name == "version") options.version = true;
      continue;
    }
    if (!value) {
      if (i + 1 >= words.size()) {
        parsed.error = "option " + Quoted(option) + " needs a value";
        return parsed;
      }
      // The next word is the value whatever it looks like: "--dir --stdio" names a directory
      // "--stdio". Stepping i keeps that word from being parsed again as an option.
      value = words[++i];
    }
    switch (row->kind) {
      case Kind::kDescriptor: {
        // Only the number's form and range are checked here, not whether such a descriptor is
        // open.
        const auto fd = Number(*value, 0, std::numeric_limits<int>::max());
        if (!fd) {
          parsed.error =
              "option " + Quoted(option) + ": " + Quoted(*value) + " is not a descriptor number";
          return parsed;
        }
        options.socket_fd = fd;
        break;
      }
      case Kind::kNode: {
        const auto node = Number(*value, 1, std::numeric_limits<int>::max());
        // Both node fields are set on each --node, so the last one wins completely: "--node auto
        // --node 5" turns auto off again, and "--node 5 --node auto" stores an empty node.
        options.node_auto = *value == "auto";
        if (!node && !options.node_auto) {
          parsed.error =
              "option " + Quoted(option) + ": " + Quoted(*value) + " is not a node number";
          return parsed;
        }
        options.node = node;
        break;
      }
      case Kind::kText:
        if (value->empty()) {
          parsed.error = "option " + Quoted(option) + " needs a value";
          return parsed;
        }
        if (name == "door32") options.door32_path = std::string(*value);
        if (name == "drop") options.drop_path = std::string(*value);
        if (name == "page-command") options.page_command = std::string(*value);
        if (name == "dir") options.dir = std::string(*value);
        break;
      case Kind::kMinutes:
      case Kind::kSeconds: {
        const bool minutes = row->kind == Kind::kMinutes;
        // A week of minutes, or an hour of seconds, is more than any call needs.
        const auto time =
            minutes ? Duration(*value, 60000, 7 * 24 * 60) : Duration(*value, 1000, 3600);
        if (!time) {
          parsed.error = "option " + Quoted(option) + ": " + Quoted(*value) +
                         " is not a number of " + (minutes ? "minutes" : "seconds");
          return parsed;
        }
        if (name == "idle-limit") options.idle_limit = *time;
        if (name == "exit-pause") options.exit_pause = *time;
        if (name == "first-key-limit") options.first_key_limit = *time;
        break;
      }
      // Flags were handled before the switch and never get here; the case keeps the switch
      // complete over Kind.
      case Kind::kFlag:
        break;
    }
  }
  return parsed;
}

}  // namespace

// Checks that involve several options wait until the whole list is parsed, because they depend on
// words that may come in any order or from either source.
ParsedDoorOptions ParseDoorOptions(std::span<const std::string_view> words) {
  ParsedDoorOptions parsed = ParseEachWord(words);
  if (!parsed.ok()) return parsed;
  const DoorOptions& options = parsed.options;
  if (options.stdio && options.socket_fd) {
    parsed.error = "options '--stdio' and '--socket' cannot be used together";
  }
  // This cannot overwrite the error above: that one needs both --stdio and --socket, this one
  // needs neither.
  if (options.node_auto && !options.stdio && !options.socket_fd && !options.door32_path) {
    parsed.error = "option '--node auto' needs --stdio, --socket or --door32";
  }
  return parsed;
}

// The returned names point into the constant table, so they stay valid after the vector is gone.
std::vector<std::string_view> DoorConfigKeys() {
  std::vector<std::string_view> keys;
  for (const OptionRow& row : kOptions) {
    if (std::find(std::begin(kCommandLineOnly), std::end(kCommandLineOnly), row.name) ==
        std::end(kCommandLineOnly)) {
      keys.push_back(row.name);
    }
  }
  return keys;
}

// Stops at the first bad line and returns its error; the words of the lines before it are still in
// the result.
DoorConfig ParseDoorConfig(std::string_view text, std::string_view file) {
  DoorConfig config;
  int number = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = Trimmed(text.substr(0, end));
    // A last line without a line feed empties the text, which ends the loop after that line has
    // been handled.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // Counted before blank and comment lines are skipped, so the number in an error matches the
    // line in the file.
    ++number;
    // A '#' starts a comment only at the front of a line; further on it belongs to the value.
    if (line.empty() || line.front() == '#') continue;
    const std::size_t gap = line.find_first_of(" \t=");
    // A key of nothing but dashes has no other character to find, and substr would throw on that
    // position. Clamping to the size gives an empty name, which is then reported as unknown.
    const std::string_view written = line.substr(0, gap);
    // The key as a SysOp may write it: "--node", "-node", "Node" and "node" are one key.
    std::string name(written.substr(std::min(written.find_first_not_of('-'), written.size())));
    for (char& c : name) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    const OptionRow* row = FindOption(name);
    std::string word = "--" + name;
    // An option that takes a value gets its '=' even when none was written: "node" becomes
    // "--node=", which fails by itself instead of swallowing the next word of the joined list. A
    // flag gets one only when something follows its name, so "stdio yes" becomes "--stdio=yes" and
    // is refused.
    if (row != nullptr && (row->kind != Kind::kFlag || gap != std::string_view::npos)) {
      word += "=" + std::string(gap == std::string_view::npos ? "" : Trimmed(line.substr(gap + 1)));
    }
    std::string why;
    // These names do have rows in kOptions, so the unknown-option test would let them through.
    if (std::find(std::begin(kCommandLineOnly), std::end(kCommandLineOnly), name) !=
        std::end(kCommandLineOnly)) {
      why = "option " + Quoted(name) + " belongs on the command line";
    } else if (row == nullptr) {
      why = "unknown option " + Quoted(word) + "; the keys this file takes:";
      for (const std::string_view key : DoorConfigKeys()) why += " " + std::string(key);
    } else {
      // The line alone: "node auto" needs a caller's line, which another line or the command
      // line may give; the door checks the options together once it has them all.
      const std::string_view alone[] = {word};
      // Only the error is kept from this trial; the values are stored when the joined list is
      // parsed.
      why = ParseEachWord(alone).error;
    }
    if (!why.empty()) {
      config.error = std::string(file) + " line " + std::to_string(number) + ": " + why;
      return config;
    }
    config.words.push_back(std::move(word));
  }
  return config;
}

// The result views the strings in config and those behind command_line, so both must outlive it.
std::vector<std::string_view> WordsWithConfig(const DoorConfig& config,
                                              std::span<const std::string_view> command_line,
                                              const DoorOptions& given) {
  std::vector<std::string_view> words;
  for (const std::string& word : config.words) {
    // A line chosen in `given` replaces the file's. Otherwise "stdio" in the file and "--socket 5"
    // on the command line would end as two options that cannot be used together. Matching
    // "--socket=" is enough, because ParseDoorConfig joins values with '='.
    const bool names_line = word == "--stdio" || word.starts_with("--socket=");
    if (names_line && (given.stdio || given.socket_fd)) continue;
    words.push_back(word);
  }
  // Order matters here: with "node 3" in the file and "--node 5" after it, the node is 5.
  words.insert(words.end(), command_line.begin(), command_line.end());
  return words;
}

// Compares with default options that differ only in the copied dir, so --dir by itself still
// counts as no options.
bool NoDoorOptions(const DoorOptions& options) {
  DoorOptions moved_only;
  moved_only.dir = options.dir;
  return options == moved_only;
}

std::string IgnoredWordsLine(std::span<const std::string> ignored) {
  if (ignored.empty()) return "";
  std::string line = "ignored";
  for (const std::string& word : ignored) {
    // The address tells the first word from the rest, which works because the loop takes
    // references. "-node" and "-x" give "ignored '-node', '-x'".
    line += (&word == ignored.data() ? " " : ", ") + Quoted(word);
  }
  return line + ": an option starts with two dashes (--node 5); see 'calldoor --help'";
}

// Written out by hand, not built from kOptions, so a new option or a changed default has to be
// entered here as well.
std::string DoorUsage() {
  return "Usage: calldoor [OPTION]...\n"
         "The Brellix door: lets a caller page the SysOp. Run it in the door directory.\n"
         "Without options the caller is on the serial port named in the drop file and the\n"
         "terminal the door runs in is the SysOp's screen.\n"
         "\n"
         "  --stdio              the caller is on standard input and output\n"
         "  --socket FD          the caller is on the inherited socket descriptor FD\n"
         "  --door32 PATH        read the call from the DOOR32.SYS file PATH\n"
         "  --drop PATH          read the DOOR.SYS file PATH instead of CONFIG.DAT's item 2\n"
         "  --node N             this is node N (else DOOR32.SYS, SBBSNNUM, WWIV_INSTANCE, 1);\n"
         "                       --node auto: the lowest node no other door runs on\n"
         "  --page-command CMD   run CMD with /bin/sh on every page; the caller's name,\n"
         "                       location, node and menu answer are in BRELLIX_CALLER,\n"
         "                       BRELLIX_LOCATION, BRELLIX_NODE and BRELLIX_ANSWER\n"
         "  --idle-limit MINUTES with --stdio or --socket: end the call when nobody has typed\n"
         "                       for MINUTES at a prompt or in chat (default 10, 0: never;\n"
         "                       a fraction such as 0.5 is allowed)\n"
         "  --exit-pause SECONDS with --stdio or --socket: keep the last words on the caller's\n"
         "                       screen for SECONDS before the door ends, a key cuts it short\n"
         "                       (default 3 after the paging-off notice and the busy-node\n"
         "                       line, 1.5 after a farewell)\n"
         "  --first-key-limit SECONDS\n"
         "                       with --stdio or --socket: end a call from which nothing\n"
         "                       at all has come after SECONDS (default 120, 0: never)\n"
         "  --dir DIR            DIR is the door directory, wherever the door starts\n"
         "  --chat-log           keep each chat's lines in a file under chats/ (tell callers)\n"
         "  --leave-note         when nobody answered a page, offer the caller to leave the\n"
         "                       SysOp a note (kept in calldoor.notes) before the farewell\n"
         "  -h, --help           show this help and end\n"
         "  -V, --version        show the version and end\n"
         "\n"
         "Options are also read from calldoor.conf in the door directory, one a line\n"
         "without the dashes (\"node 3\"); those on the command line win.\n"
         "\n"
         "With --stdio or --socket the SysOp's screen and keyboard are the node's console\n"
         "socket (attach with brellix-console) and failures are logged in calldoor.log.\n";
}

}  // namespace brellix
