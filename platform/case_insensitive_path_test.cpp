/*
 * Runs ResolveCaseInsensitive against real files in a scratch directory that is made afresh for
 * each test and removed after it. Expected paths are written relative to root_, whose own
 * components exist as written and so come back unchanged. The tests rely on a file system that
 * tells letter cases apart.
 */
#include "platform/case_insensitive_path.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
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

}  // namespace
}  // namespace brellix
