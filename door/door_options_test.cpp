/*
 * Checks the command line parser, the options file and the texts that describe them against tables
 * of words and expected results. Good cases compare the parsed options, while bad cases compare
 * the whole error line, so a change of wording there has to be made here too. The options file
 * cases go through both parsers: the file's text becomes words, WordsWithConfig joins them with
 * the command line, and the result is parsed like typed words. The tests after them search the
 * manual page, the sample file and the usage text for the option names.
 */
#include "door/door_options.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace brellix {
namespace {

// Taking a vector lets a case pass its own words and a test write a braced list. The vector lives
// until the call returns, and ParsedDoorOptions holds strings rather than views, so nothing in the
// result points back into it.
ParsedDoorOptions Parse(std::vector<std::string_view> words) { return ParseDoorOptions(words); }

// One line of words the parser takes. `name` becomes part of the test's name, so it must be unique
// in its table and made of letters, digits and underscores.
struct GoodCase {
  const char* name;
  std::vector<std::string_view> words;
  DoorOptions expected;
};

// Starts from the default options and lets `set` change the fields a case is about. What the
// lambda leaves alone is expected to keep its default.
DoorOptions With(auto&& set) {
  DoorOptions options;
  set(options);
  return options;
}

class GoodWords : public ::testing::TestWithParam<GoodCase> {};

TEST_P(GoodWords, GiveTheseOptions) {
  const ParsedDoorOptions parsed = Parse(GetParam().words);
  // Options that come with an error are meaningless, so the test stops here instead of comparing
  // them.
  ASSERT_TRUE(parsed.ok()) << parsed.error;
  const DoorOptions& got = parsed.options;
  const DoorOptions& want = GetParam().expected;
  // The fields are compared one at a time so that a failure shows which one differs and both its
  // values.
  EXPECT_EQ(got.stdio, want.stdio);
  EXPECT_EQ(got.socket_fd, want.socket_fd);
  EXPECT_EQ(got.door32_path, want.door32_path);
  EXPECT_EQ(got.drop_path, want.drop_path);
  EXPECT_EQ(got.node, want.node);
  EXPECT_EQ(got.node_auto, want.node_auto);
  EXPECT_EQ(got.page_command, want.page_command);
  EXPECT_EQ(got.help, want.help);
  EXPECT_EQ(got.version, want.version);
  EXPECT_EQ(got.dir, want.dir);
  EXPECT_EQ(got.chat_log, want.chat_log);
  EXPECT_EQ(got.idle_limit, want.idle_limit);
  EXPECT_EQ(got.exit_pause, want.exit_pause);
  EXPECT_EQ(got.first_key_limit, want.first_key_limit);
}

// The lambda at the end names each test after its case. Limits and pauses are held in
// milliseconds, and digits finer than that are lost: "1.00049" seconds comes out as 1000.
INSTANTIATE_TEST_SUITE_P(
    DoorOptions, GoodWords,
    ::testing::Values(
        GoodCase{"NoWords", {}, {}},
        GoodCase{"PlainWordsAreIgnored", {"COM1", "-x", "door.sys", "-"}, {}},
        GoodCase{"Stdio", {"--stdio"}, With([](DoorOptions& o) { o.stdio = true; })},
        GoodCase{"SocketSeparateValue", {"--socket", "5"}, With([](DoorOptions& o) {
                   // The value is the following word here and the rest of the same word in the
                   // next case. That case uses 0, which is a real descriptor and must not be
                   // confused with no socket at all.
                   o.socket_fd = 5;
                 })},
        GoodCase{
            "SocketJoinedValue", {"--socket=0"}, With([](DoorOptions& o) { o.socket_fd = 0; })},
        GoodCase{"Door32AndNode",
                 {"--door32", "/bbs/node3/door32.sys", "--node=3"},
                 With([](DoorOptions& o) {
                   o.door32_path = "/bbs/node3/door32.sys";
                   o.node = 3;
                 })},
        GoodCase{"DropPathHoldingAnEqualsSign", {"--drop=a=b/DOOR.SYS"}, With([](DoorOptions& o) {
                   // Only the first equals sign parts the name from the value, so a path may hold
                   // more of them.
                   o.drop_path = "a=b/DOOR.SYS";
                 })},
        GoodCase{"PageCommandKeptWordForWord",
                 {"--page-command", "notify-send \"$X\" --stdio"},
                 With([](DoorOptions& o) { o.page_command = "notify-send \"$X\" --stdio"; })},
        GoodCase{"ValueThatLooksLikeAnOption", {"--drop", "--stdio"}, With([](DoorOptions& o) {
                   // An option that needs a value takes the next word whatever it looks like. Here
                   // "--stdio" is a path, and `stdio` stays false.
                   o.drop_path = "--stdio";
                 })},
        GoodCase{"NodeAuto", {"--socket", "0", "--node", "auto"}, With([](DoorOptions& o) {
                   o.socket_fd = 0;
                   // "auto" sets this flag and leaves `node` empty. It is accepted because
                   // --socket is there as well; by itself it is refused, as
                   // NodeAutoOnTheSerialLine expects.
                   o.node_auto = true;
                 })},
        GoodCase{"LaterOptionWins", {"--node", "2", "--node", "7"}, With([](DoorOptions& o) {
                   // The 7 replaces the 2 without an error. The options file depends on this rule,
                   // since its words are put before those of the command line.
                   o.node = 7;
                 })},
        GoodCase{"WordsAfterDoubleDashAreNotOptions",
                 {"--stdio", "--", "--bogus"},
                 With([](DoorOptions& o) { o.stdio = true; })},
        GoodCase{"HelpAndVersion", {"--help", "--version"}, With([](DoorOptions& o) {
                   // The parser does not stop at --help, so both flags come out set and the choice
                   // between them is left to its caller.
                   o.help = true;
                   o.version = true;
                 })},
        GoodCase{"ShortHelpAndVersion", {"-V", "-h"}, With([](DoorOptions& o) {
                   // These two are the one-dash words that count as options; "-x" and "-" in
                   // PlainWordsAreIgnored change nothing.
                   o.help = true;
                   o.version = true;
                 })},
        GoodCase{"Dir", {"--dir", "/opt/bbs/brellix"}, With([](DoorOptions& o) {
                   o.dir = "/opt/bbs/brellix";
                 })},
        GoodCase{"ChatLog", {"--chat-log"}, With([](DoorOptions& o) { o.chat_log = true; })},
        GoodCase{"OptionsAmongPlainWords",
                 {"x", "--stdio", "y", "--node", "12", "z"},
                 With([](DoorOptions& o) {
                   o.stdio = true;
                   // Only the word right after --node is its value, so the "z" that follows is a
                   // plain word again.
                   o.node = 12;
                 })},
        GoodCase{"IdleLimitInWholeMinutes", {"--idle-limit", "10"}, With([](DoorOptions& o) {
                   o.idle_limit = std::chrono::minutes(10);
                 })},
        GoodCase{"IdleLimitFractionOfAMinute", {"--idle-limit=0.05"}, With([](DoorOptions& o) {
                   // 0.05 of a minute is 0.05 * 60 = 3 seconds, held as 3000 milliseconds.
                   o.idle_limit = std::chrono::seconds(3);
                 })},
        GoodCase{"IdleLimitZeroIsNone", {"--idle-limit", "0"}, With([](DoorOptions& o) {
                   // Zero is kept as a value, not as an empty optional, so "--idle-limit 0" can be
                   // told from an option nobody gave.
                   o.idle_limit = std::chrono::milliseconds(0);
                 })},
        GoodCase{"ExitPauseFractionWithoutWholePart",
                 {"--exit-pause", ".25"},
                 With([](DoorOptions& o) { o.exit_pause = std::chrono::milliseconds(250); })},
        GoodCase{"ExitPauseDigitsPastAMillisecond",
                 {"--exit-pause", "1.00049"},
                 With([](DoorOptions& o) { o.exit_pause = std::chrono::milliseconds(1000); })},
        GoodCase{"FirstKeyLimitInSecondsNotMinutes",
                 {"--first-key-limit", "0.05"},
                 With([](DoorOptions& o) { o.first_key_limit = std::chrono::milliseconds(50); })},
        GoodCase{"FirstKeyLimitZeroIsNone", {"--first-key-limit=0"}, With([](DoorOptions& o) {
                   // The unit belongs to the option: 0.05 gives 50 milliseconds in the case above,
                   // which counts seconds, but 3 seconds for --idle-limit, which counts minutes.
                   o.first_key_limit = std::chrono::milliseconds(0);
                 })}),
    [](const auto& info) { return std::string(info.param.name); });

// Words the parser refuses, with the complete message it must give for them.
struct BadCase {
  const char* name;
  std::vector<std::string_view> words;
  const char* error;
};

class BadWords : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadWords, GiveOneLineNamingTheOption) {
  const ParsedDoorOptions parsed = Parse(GetParam().words);
  // The options are not looked at, because they mean nothing after an error.
  EXPECT_EQ(parsed.error, GetParam().error);
  EXPECT_EQ(parsed.error.find('\n'), std::string::npos);
}

// A number must be good to its last character, so "5x" and "5m" are refused. It may begin with a
// point (".25" is good above) but not end with one ("5."). 99999999999 does not fit a 32-bit int,
// whose largest value is 2147483647. An unknown option is quoted with its value, a known one by
// its name alone.
INSTANTIATE_TEST_SUITE_P(
    DoorOptions, BadWords,
    ::testing::Values(
        BadCase{"Unknown", {"--bogus"}, "unknown option '--bogus'"},
        BadCase{"UnknownWithValue", {"--bogus=1"}, "unknown option '--bogus=1'"},
        BadCase{"AbbreviationIsUnknown", {"--std"}, "unknown option '--std'"},
        BadCase{"UnknownAfterGoodOnes", {"--stdio", "--nod", "3"}, "unknown option '--nod'"},
        BadCase{"MissingValueAtTheEnd", {"--socket"}, "option '--socket' needs a value"},
        BadCase{"EmptyPath", {"--door32="}, "option '--door32' needs a value"},
        BadCase{"EmptyCommand", {"--page-command", ""}, "option '--page-command' needs a value"},
        BadCase{"SocketNotANumber",
                {"--socket", "five"},
                "option '--socket': 'five' is not a descriptor number"},
        BadCase{"SocketNegative",
                {"--socket=-1"},
                "option '--socket': '-1' is not a descriptor number"},
        BadCase{"SocketTrailingJunk",
                {"--socket", "5x"},
                "option '--socket': '5x' is not a descriptor number"},
        BadCase{"SocketTooBig",
                {"--socket", "99999999999"},
                "option '--socket': '99999999999' is not a descriptor number"},
        BadCase{"NodeZero", {"--node", "0"}, "option '--node': '0' is not a node number"},
        BadCase{"NodeWithSpace", {"--node", " 3"}, "option '--node': ' 3' is not a node number"},
        BadCase{"NodeAutoOnTheSerialLine",
                {"--node", "auto"},
                "option '--node auto' needs --stdio, --socket or --door32"},
        BadCase{"FlagWithValue", {"--stdio=yes"}, "option '--stdio' takes no value"},
        BadCase{"IdleLimitNegative",
                {"--idle-limit", "-1"},
                "option '--idle-limit': '-1' is not a number of minutes"},
        BadCase{"IdleLimitPointAlone",
                {"--idle-limit", "."},
                "option '--idle-limit': '.' is not a number of minutes"},
        BadCase{"IdleLimitTrailingPoint",
                {"--idle-limit", "5."},
                "option '--idle-limit': '5.' is not a number of minutes"},
        BadCase{"IdleLimitUnit",
                {"--idle-limit", "5m"},
                "option '--idle-limit': '5m' is not a number of minutes"},
        BadCase{"IdleLimitPastAWeek",
                {"--idle-limit", "99999999999999999999"},
                "option '--idle-limit': '99999999999999999999' is not a number of minutes"},
        BadCase{"ExitPausePastAnHour",
                {"--exit-pause", "3600.5"},
                "option '--exit-pause': '3600.5' is not a number of seconds"},
        BadCase{"StdioAndSocket",
                {"--socket", "4", "--stdio"},
                "options '--stdio' and '--socket' cannot be used together"}),
    [](const auto& info) { return std::string(info.param.name); });

// An options file together with a command line. When `error` is not empty the test ends after the
// file, and `command_line` and `expected` play no part.
struct ConfigCase {
  const char* name;
  const char* file_text;
  std::vector<std::string_view> command_line;
  DoorOptions expected;
  const char* error;  // "" when good
};

class DoorConfigFile : public ::testing::TestWithParam<ConfigCase> {};

TEST_P(DoorConfigFile, GivesOptionsTheCommandLineOverrides) {
  const ConfigCase& c = GetParam();
  // The joined words further down are views, some of them of the strings in `config`, so it has to
  // live until the last parse has returned.
  const DoorConfig config = ParseDoorConfig(c.file_text, "calldoor.conf");
  EXPECT_EQ(config.error, c.error);
  // Either the case wanted this error or the line above has already recorded the failure; in both
  // there are no words to join.
  if (!config.error.empty()) return;
  // The command line is first parsed alone, because WordsWithConfig needs to know whether it names
  // --stdio or --socket before it can drop the file's own.
  const ParsedDoorOptions given = Parse(c.command_line);
  ASSERT_TRUE(given.ok()) << given.error;
  const ParsedDoorOptions parsed =
      ParseDoorOptions(WordsWithConfig(config, c.command_line, given.options));
  ASSERT_TRUE(parsed.ok()) << parsed.error;
  // The defaulted operator== takes in every field, so an option that slips through the join fails
  // the case too, though the failure does not say which one.
  EXPECT_TRUE(parsed.options == c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    DoorOptions, DoorConfigFile,
    ::testing::Values(ConfigCase{"OneOptionALineWithCommentsAndBlanks",
                                 "# the door's options\r\n\n  node 3\npage-command=/opt/bbs/page "
                                 "\"$BRELLIX_CALLER\" # kept\nstdio\n",
                                 {},
                                 With([](DoorOptions& o) {
                                   o.node = 3;
                                   // The value runs to the end of its line as it stands. The
                                   // quotes stay, and the '#' starts no comment because it is not
                                   // the first character of the line after any spaces.
                                   o.page_command = "/opt/bbs/page \"$BRELLIX_CALLER\" # kept";
                                   o.stdio = true;
                                 }),
                                 ""},
                      ConfigCase{"CommandLineWins",
                                 "node 3\ndrop nodes/line1.sys\n",
                                 {"--node", "5"},
                                 With([](DoorOptions& o) {
                                   // The joined words hold the file's node 3 first and the typed 5
                                   // after it, so 5 wins. The drop path stays, as the command line
                                   // names none.
                                   o.node = 5;
                                   o.drop_path = "nodes/line1.sys";
                                 }),
                                 ""},
                      ConfigCase{"CommandLineSocketDropsTheFilesStdio",
                                 "stdio\n",
                                 {"--socket=0"},
                                 With([](DoorOptions& o) { o.socket_fd = 0; }),
                                 ""},
                      ConfigCase{"UnknownOptionListsTheKeys",
                                 "node 2\n\nbogus 1\n",
                                 {},
                                 {},
                                 "calldoor.conf line 3: unknown option '--bogus'; the keys this "
                                 "file takes: stdio socket door32 drop node page-command "
                                 "idle-limit exit-pause chat-log first-key-limit leave-note"},
                      ConfigCase{"KeysWrittenWithDashesOrInAnyCase",
                                 "--node 2\n-Drop=nodes/line1.sys\nSTDIO\n--Chat-Log\n"
                                 "Page-Command /opt/bbs/Page Me\n--idle-limit=5\n",
                                 {},
                                 With([](DoorOptions& o) {
                                   o.node = 2;
                                   // "-Drop=" shows that one dash is enough in the file, although
                                   // on the command line a word with one dash is ignored.
                                   o.drop_path = "nodes/line1.sys";
                                   o.stdio = true;
                                   o.chat_log = true;
                                   // Letter case is ignored in the key only; the value keeps its
                                   // capitals and the space inside it.
                                   o.page_command = "/opt/bbs/Page Me";
                                   o.idle_limit = std::chrono::minutes(5);
                                 }),
                                 ""},
                      ConfigCase{"NodeAutoWithTheCommandLinesStdio",
                                 "node auto\n",
                                 {"--stdio"},
                                 With([](DoorOptions& o) {
                                   // The file may say auto without saying where the caller is.
                                   // That rule is applied to the joined words, which hold the
                                   // command line's --stdio.
                                   o.node_auto = true;
                                   o.stdio = true;
                                 }),
                                 ""},
                      ConfigCase{"CommandLineOnlyInAnyCase",
                                 "--Dir /tmp\n",
                                 {},
                                 {},
                                 "calldoor.conf line 1: option 'dir' belongs on the command line"},
                      ConfigCase{"DashesAloneAreNoKey",
                                 "--\n",
                                 {},
                                 {},
                                 "calldoor.conf line 1: unknown option '--'; the keys this file "
                                 "takes: stdio socket door32 drop node page-command idle-limit "
                                 "exit-pause chat-log first-key-limit leave-note"},
                      ConfigCase{"MissingValue",
                                 "drop\n",
                                 {},
                                 {},
                                 "calldoor.conf line 1: option '--drop' needs a value"},
                      ConfigCase{"FlagWithValue",
                                 "stdio yes\n",
                                 {},
                                 {},
                                 "calldoor.conf line 1: option '--stdio' takes no value"},
                      ConfigCase{"CommandLineOnly",
                                 "dir /tmp\n",
                                 {},
                                 {},
                                 "calldoor.conf line 1: option 'dir' belongs on the command line"}),
    [](const auto& info) { return std::string(info.param.name); });

// Gives the whole file, or an empty string when it cannot be opened, which the test below checks
// for.
std::string FileText(const char* path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A SysOp learns the keys from the manual page and the sample: each must name every one, and
// the sample's commented lines must be lines the file takes once the '#' is gone.
TEST(DoorConfigKeys, AreInTheManualPageAndTheSample) {
  const std::string page = FileText(BRELLIX_CALLDOOR_PAGE);
  const std::string sample = FileText(BRELLIX_SAMPLE_CONF);
  ASSERT_FALSE(page.empty());
  ASSERT_FALSE(sample.empty());
  // Only the text from this heading on counts, so a key named earlier in the page is not enough.
  // If the heading is renamed, find gives npos and substr throws std::out_of_range.
  const std::string options_file = page.substr(page.find("# THE OPTIONS FILE"));
  for (const std::string_view key : DoorConfigKeys()) {
    EXPECT_NE(options_file.find("*" + std::string(key) + "*"), std::string::npos) << key;
    // The line feed ties the match to the start of a line, so a key on the sample's very first
    // line would not be found.
    EXPECT_NE(sample.find("\n# " + std::string(key)), std::string::npos) << key;
  }
  // Collects the sample's commented option lines without their "# ", as a SysOp would have them
  // after turning all of them on.
  std::string uncommented;
  std::size_t start = 0;
  while (start < sample.size()) {
    const std::size_t end = sample.find('\n', start);
    // For a last line without LF `end` is npos; the count is then far too large, and substr cuts
    // it to what is left.
    const std::string line = sample.substr(start, end - start);
    start = end == std::string::npos ? sample.size() : end + 1;
    for (const std::string_view key : DoorConfigKeys()) {
      // The key must end the line or be followed by a space, so "# dropped" is not taken for
      // "drop". A line of prose that begins with a key and a space would be taken as an option.
      if (line == "# " + std::string(key) || line.starts_with("# " + std::string(key) + " ")) {
        uncommented += line.substr(2) + "\n";
      }
    }
  }
  const DoorConfig config = ParseDoorConfig(uncommented, "calldoor.conf");
  EXPECT_EQ(config.error, "");
  // Each option line gives one word, so a key with two commented lines makes the count too large.
  EXPECT_EQ(config.words.size(), DoorConfigKeys().size()) << uncommented;
}

// Words with one dash are ignored as before, but named for the SysOp once, in order; other
// words, the short help and version and an option's value are not.
TEST(IgnoredWords, AreTheOneDashWordsNamedInOneLine) {
  struct Case {
    const char* name;
    std::vector<std::string_view> words;
    std::vector<std::string> ignored;
    const char* line;
  } cases[] = {
      {"OtherDoorsNodeOption",
       {"-node", "5", "COM1"},
       {"-node"},
       "ignored '-node': an option starts with two dashes (--node 5); see 'calldoor --help'"},
      {"Several",
       {"-x", "door.sys", "-", "--stdio"},
       {"-x", "-"},
       "ignored '-x', '-': an option starts with two dashes (--node 5); see 'calldoor --help'"},
      {"ShortHelpAndValuesAreNotIgnored", {"-h", "-V", "--page-command", "-x"}, {}, ""},
      {"AfterTheEndOfOptions", {"--", "-node"}, {}, ""},
  };
  for (const Case& c : cases) {
    // All cases run inside one test, so the trace is what tells which of them failed.
    SCOPED_TRACE(c.name);
    const ParsedDoorOptions parsed = Parse(c.words);
    EXPECT_EQ(parsed.ignored, c.ignored);
    // With nothing ignored the line must be empty, so there is nothing to show the SysOp.
    EXPECT_EQ(IgnoredWordsLine(parsed.ignored), c.line);
  }
}

// Most options are searched for together with the name of their value, so renaming FD or PATH in
// the usage text means changing this list as well.
TEST(DoorUsage, NamesEveryOption) {
  const std::string usage = DoorUsage();
  for (const char* option :
       {"--stdio", "--socket FD", "--door32 PATH", "--drop PATH", "--node N", "--page-command CMD",
        "--idle-limit MINUTES", "--exit-pause SECONDS", "--first-key-limit SECONDS", "--dir DIR",
        "--chat-log", "--help", "--version", "-h", "-V"}) {
    EXPECT_NE(usage.find(option), std::string::npos) << option;
  }
}

}  // namespace
}  // namespace brellix
