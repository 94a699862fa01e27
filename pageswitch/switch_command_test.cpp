#include "pageswitch/switch_command.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <vector>

namespace brellix {
namespace {

struct WordsCase {
  const char* name;
  std::vector<std::string_view> words;
  bool help;
  bool version;
  const char* dir;    // nullptr: none named
  const char* error;  // "" when good
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in a failure in
// place of raw bytes, so it must stay in the namespace of WordsCase.
void PrintTo(const WordsCase& c, std::ostream* os) { *os << c.name; }

class SwitchWordsTest : public ::testing::TestWithParam<WordsCase> {};

TEST_P(SwitchWordsTest, ReadsTheOptionsAndIgnoresOtherWords) {
  const WordsCase& c = GetParam();
  const SwitchWords parsed = ParseSwitchWords(c.words);
  EXPECT_EQ(parsed.error, c.error);
  if (!parsed.error.empty()) return;
  EXPECT_EQ(parsed.help, c.help);
  EXPECT_EQ(parsed.version, c.version);
  EXPECT_EQ(parsed.dir.value_or("<none>"), c.dir == nullptr ? "<none>" : c.dir);
}

INSTANTIATE_TEST_SUITE_P(
    Words, SwitchWordsTest,
    ::testing::Values(
        WordsCase{"None", {}, false, false, nullptr, ""},
        WordsCase{"OldWordsIgnored", {"YES", "/?", "-x", "PAGE.DAT"}, false, false, nullptr, ""},
        WordsCase{"ShortHelp", {"YES", "-h"}, true, false, nullptr, ""},
        WordsCase{"ShortVersion", {"-V"}, false, true, nullptr, ""},
        WordsCase{"Help", {"--help"}, true, false, nullptr, ""},
        WordsCase{"Version", {"x", "--version"}, false, true, nullptr, ""},
        WordsCase{"DirApart", {"--dir", "/srv/bbs"}, false, false, "/srv/bbs", ""},
        WordsCase{"DirJoined", {"--dir=/srv/bbs"}, false, false, "/srv/bbs", ""},
        WordsCase{"DirWithoutValue",
                  {"--dir"},
                  false,
                  false,
                  nullptr,
                  "option '--dir' needs a directory"},
        WordsCase{
            "DirEmpty", {"--dir="}, false, false, nullptr, "option '--dir' needs a directory"},
        WordsCase{
            "UnknownDoubleDash", {"--bogus"}, false, false, nullptr, "unknown option '--bogus'"},
        WordsCase{
            "HelpWithValue", {"--help=1"}, false, false, nullptr, "unknown option '--help=1'"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IsDoorDirectoryTest, NeedsPageDatConfigDatOrTheDoorInAnyCase) {
  // mkdtemp fills in the X's in place, so the pattern must be a writable array.
  char pattern[] = "/tmp/switch_dir_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::filesystem::path dir(pattern);
  EXPECT_FALSE(IsDoorDirectory(dir));
  // A file with some other name must not make the directory count.
  std::ofstream(dir / "notes.txt") << "x";
  EXPECT_FALSE(IsDoorDirectory(dir));
  for (const char* marker : {"page.dat", "Config.Dat", "calldoor"}) {
    std::ofstream(dir / marker) << "x";
    EXPECT_TRUE(IsDoorDirectory(dir)) << marker;
    // Each marker is removed before the next is made, so each is shown to be enough alone.
    std::filesystem::remove(dir / marker);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace brellix
