/*
 * Exercises the door directory checks from inside a scratch directory, because CanMakeFilesHere,
 * LooksLikeDoorDirectory and CurrentDirectoryShown take no path and are called here for the
 * current one. The fixture enters that directory before a test and leaves it afterwards. The path
 * /bbs/door is only text to be repeated in the messages. The last test needs root and does its
 * check in a forked child that changes account and sends its text back through a pipe.
 */
#include "platform/door_dir_check.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace brellix {
namespace {

namespace fs = std::filesystem;

// A scratch directory made the current one for the test, and the old one put back.
class InScratchDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::path(::testing::TempDir()) / "door-dir-XXXXXX").string();
    // mkdtemp replaces the X's in place, so the string must be writable and holds the real name
    // afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    old_ = fs::current_path();
    fs::current_path(dir_);
  }
  void TearDown() override {
    // The process steps out first: left in a removed directory, it would have no current path to
    // give the next test.
    fs::current_path(old_);
    fs::remove_all(dir_);
  }
  fs::path dir_, old_;
};

TEST_F(InScratchDirectory, ADirectoryWithoutPageDatOrConfigDatIsNamedWithTheCommandThatMakesOne) {
  struct Case {
    const char* name;
    const char* file;  // nullptr: the directory stays empty
    bool door_directory;
  } cases[] = {
      {"empty", nullptr, false},
      {"someone else's files", "README", false},
      {"PAGE.DAT in lower case", "page.dat", true},
      {"CONFIG.DAT alone", "CONFIG.DAT", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row starts empty; otherwise page.dat from the third row would make the fourth pass by
    // itself.
    for (const auto& entry : fs::directory_iterator(dir_)) fs::remove(entry.path());
    if (c.file != nullptr) std::ofstream(c.file) << "YES\r\n";
    EXPECT_EQ(LooksLikeDoorDirectory(), c.door_directory);
  }
  EXPECT_EQ(NotADoorDirectory("/bbs/door"),
            "not a door directory (no PAGE.DAT, CONFIG.DAT); make one with: brellix-setup "
            "/bbs/door");
}

TEST_F(InScratchDirectory, CurrentDirectoryShownIsItsAbsolutePath) {
  // canonical resolves links in the temporary path, as the system does when it reports the current
  // directory.
  EXPECT_EQ(fs::path(CurrentDirectoryShown()), fs::canonical(dir_));
}

// As another account: root's directory of mode 0755 cannot be written by it, and the text names
// the account, the owner and the mode and the command that mends it.
TEST_F(InScratchDirectory, AnUnwritableDirectoryNamesTheAccountAndTheCommandThatMendsIt) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to take another account for a moment";
  const passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr) GTEST_SKIP() << "no account 'nobody' here";
  ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
  EXPECT_TRUE(CanMakeFilesHere()) << "root may write it";
  int result[2];
  ASSERT_EQ(pipe(result), 0);
  // A change of account by setuid cannot be undone, so a child makes it and the test process stays
  // root.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(result[0]);
    // The group goes first, since setgid would be refused once root is given up.
    if (setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) _exit(2);
    const std::string text = CanMakeFilesHere() ? "" : UnwritableDoorDirectory("/bbs/door");
    // _exit leaves without running the exit handlers and buffer flushes inherited from the parent.
    _exit(write(result[1], text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0 : 3);
  }
  // The loop below ends at end of file, which comes only when every write end is closed, this copy
  // included.
  close(result[1]);
  std::string text;
  char buffer[512];
  for (ssize_t got; (got = read(result[0], buffer, sizeof buffer)) > 0;) text.append(buffer, got);
  close(result[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(
      text.starts_with("the door's account nobody cannot write the door directory (owned "
                       "by root:"))
      << text;
  EXPECT_NE(text.find(", mode 0755); give it to that account with: sudo chown -R nobody /bbs/door"),
            std::string::npos)
      << text;
}

}  // namespace
}  // namespace brellix
