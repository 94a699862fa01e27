#include "platform/case_insensitive_path.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace brellix {
namespace {

// A scratch tree: BBS/DOOR.SYS, PAGE.DAT, Mixed/Case.Txt.
class CaseInsensitivePathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so this must be a writable array, and root_ is copied
    // from it only afterwards.
    char pattern[] = "/tmp/brellix-path-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    std::filesystem::create_directories(root_ + "/BBS");
    std::filesystem::create_directories(root_ + "/Mixed");
    for (const char* name : {"/BBS/DOOR.SYS", "/PAGE.DAT", "/Mixed/Case.Txt"}) {
      std::ofstream(root_ + name) << "x";
    }
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  std::string root_;
};

TEST_F(CaseInsensitivePathTest, FindsExistingNamesWhateverTheirCase) {
  struct Case {
    const char* asked;
    const char* found;
  };
  const Case cases[] = {
      {"/PAGE.DAT", "/PAGE.DAT"},
      {"/page.dat", "/PAGE.DAT"},
      {"/bbs/door.sys", "/BBS/DOOR.SYS"},
      {"/Bbs/Door.Sys", "/BBS/DOOR.SYS"},
      {"/mixed/CASE.TXT", "/Mixed/Case.Txt"},
      {"/./bbs/../page.dat", "/./BBS/../PAGE.DAT"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ResolveCaseInsensitive(root_ + c.asked), root_ + c.found) << c.asked;
  }
}

// Where several spellings exist, the one as written wins, then the upper-case one (the PC's).
TEST_F(CaseInsensitivePathTest, PrefersTheNameAsWrittenThenItsUpperCaseSpelling) {
  // Now two entries differ only in case. "case.txt" matches neither as written, so the upper-case
  // check decides before any directory scan, whose order is not fixed.
  std::ofstream(root_ + "/Mixed/CASE.TXT") << "x";
  EXPECT_EQ(ResolveCaseInsensitive(root_ + "/mixed/case.txt"), root_ + "/Mixed/CASE.TXT");
  EXPECT_EQ(ResolveCaseInsensitive(root_ + "/mixed/Case.Txt"), root_ + "/Mixed/Case.Txt");
}

TEST_F(CaseInsensitivePathTest, KeepsWhatDoesNotExistAsWritten) {
  // A new file keeps its own name in an existing directory; a missing directory stops the
  // lookup, and the rest stays as written.
  EXPECT_EQ(ResolveCaseInsensitive(root_ + "/bbs/New.Dat"), root_ + "/BBS/New.Dat");
  EXPECT_EQ(ResolveCaseInsensitive(root_ + "/nowhere/page.dat"), root_ + "/nowhere/page.dat");
  // PAGE.DAT is a file, so nothing can be found beneath it: both the lstat and the opendir fail,
  // and "x" stays as asked.
  EXPECT_EQ(ResolveCaseInsensitive(root_ + "/page.dat/x"), root_ + "/PAGE.DAT/x");
}

TEST_F(CaseInsensitivePathTest, ResolvesRelativePathsFromTheCurrentDirectory) {
  // The current directory belongs to the whole process, so it is put back before TearDown removes
  // the scratch tree.
  std::string before = std::filesystem::current_path();
  ASSERT_EQ(chdir(root_.c_str()), 0);
  EXPECT_EQ(ResolveCaseInsensitive("page.dat"), "PAGE.DAT");
  EXPECT_EQ(ResolveCaseInsensitive("bbs/door.sys"), "BBS/DOOR.SYS");
  EXPECT_EQ(ResolveCaseInsensitive("config.dat"), "config.dat");
  ASSERT_EQ(chdir(before.c_str()), 0);
}

// A listing of the directory gives every answer the lookups without one give, relative and
// absolute, for names in one spelling, in two, missing, and under a missing directory; and it
// follows the directory when a spelling is added or removed between two lookups.
TEST_F(CaseInsensitivePathTest, ListingGivesTheSameAnswersAsLookingEachNameUp) {
  std::ofstream(root_ + "/Mixed/CASE.TXT") << "x";
  std::ofstream(root_ + "/Mixed/case.txt") << "x";
  std::ofstream(root_ + "/BBS/Other.Sys") << "x";
  const std::string before = std::filesystem::current_path();
  ASSERT_EQ(chdir(root_.c_str()), 0);
  const std::string asked[] = {
      "page.dat",
      "PAGE.DAT",
      "Page.Dat",
      "config.dat",
      "bbs/door.sys",
      "BBS/DOOR.SYS",
      "./page.dat",
      "bbs/other.sys",
      "mixed/case.txt",
      "mixed/Case.Txt",
      "mixed/cAsE.tXt",
      "mixed/missing.txt",
      "nowhere/x.dat",
      "page.dat/x",
      "bbs/",
      ".",
      "..",
      "bbs/..",
      root_ + "/page.dat",
      root_ + "/mixed/CASE.txt",
      root_ + "/Bbs/Door.Sys",
      "/",
      "/tmp",
      "",
  };
  DirectoryListing listing;
  for (int pass = 0; pass < 2; ++pass) {  // the second pass answers from the kept listings
    for (const std::string& path : asked) {
      const Spellings spellings = ResolveWithOtherSpelling(path, listing);
      EXPECT_EQ(spellings.resolved, ResolveCaseInsensitive(path)) << path;
      EXPECT_EQ(spellings.other, OtherSpelling(spellings.resolved)) << path;
    }
  }
  struct Step {
    const char* change;
    std::function<void()> make;
    const char* resolved;
    const char* other;
  };
  const Step steps[] = {
      {"as laid out", [] {}, "PAGE.DAT", ""},
      {"a second spelling", [&] { std::ofstream(root_ + "/page.dat") << "x"; }, "page.dat",
       "PAGE.DAT"},
      {"the first removed", [&] { std::filesystem::remove(root_ + "/PAGE.DAT"); }, "page.dat", ""},
      {"renamed", [&] { std::filesystem::rename(root_ + "/page.dat", root_ + "/Page.Dat"); },
       "Page.Dat", ""},
      {"removed", [&] { std::filesystem::remove(root_ + "/Page.Dat"); }, "page.dat", ""},
  };
  for (const Step& step : steps) {
    step.make();
    const Spellings spellings = ResolveWithOtherSpelling("page.dat", listing);
    EXPECT_EQ(spellings.resolved, step.resolved) << step.change;
    EXPECT_EQ(spellings.other, step.other) << step.change;
    EXPECT_EQ(spellings.resolved, ResolveCaseInsensitive("page.dat")) << step.change;
  }
  ASSERT_EQ(chdir(before.c_str()), 0);
}

}  // namespace
}  // namespace brellix
