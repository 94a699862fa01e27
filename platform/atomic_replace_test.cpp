#include "platform/atomic_replace.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>

#include "gtest/gtest.h"
#include "testing/scratch_dir_fixture.h"

namespace brellix {
namespace {

class AtomicReplaceTest : public testing::ScratchDirFixture {
 protected:
  AtomicReplaceTest() : ScratchDirFixture("replace") {}

  struct stat Stat(const std::string& name) const {
    struct stat info = {};
    EXPECT_EQ(stat(At(name).c_str(), &info), 0);
    return info;
  }

  // The process id of a process that has come and gone.
  static pid_t GonePid() {
    pid_t pid = fork();
    if (pid == 0) _exit(0);
    // The wait matters: a child not yet collected still answers kill(pid, 0) and would count as
    // running.
    waitpid(pid, nullptr, 0);
    return pid;
  }
};

TEST_F(AtomicReplaceTest, RemovesOnlyNewFilesWhoseWriterIsGone) {
  const std::string gone = std::to_string(GonePid());
  Make("PAGE.DAT", "NO\r\n");
  Make(".PAGE.DAT." + gone + ".0.new", "YE");   // a writer killed half way
  Make(".PAGE.DAT." + gone + ".7.new", "");     // another of the same writer
  Make(".PAGE.DAT.1.0.new", "NO");              // its writer runs (init)
  Make(".CONFIG.DAT." + gone + ".0.new", "x");  // another file's
  Make(".PAGE.DAT.12x.0.new", "x");             // not a name this writer gives
  Make("PAGE.DAT." + gone + ".0.new", "x");     // not hidden: not one of ours
  // Both leftovers of the gone writer must vanish, while the four other lookalikes stay.
  ASSERT_FALSE(ReplaceAtomically(At("PAGE.DAT"), "YES\r\n", std::nullopt).has_value());
  EXPECT_EQ(Entries(), (std::set<std::string>{
                           "PAGE.DAT", ".PAGE.DAT.1.0.new", ".CONFIG.DAT." + gone + ".0.new",
                           ".PAGE.DAT.12x.0.new", "PAGE.DAT." + gone + ".0.new"}));
  EXPECT_EQ(Contents("PAGE.DAT"), "YES\r\n");
}

TEST_F(AtomicReplaceTest, KeepSameLeavesAFileThatHoldsTheBytesAlone) {
  const struct {
    const char* name;
    std::string old_bytes;
    bool keep_same;
    bool replaced;
  } cases[] = {
      {"same bytes kept", "YES\r\n", true, false},
      {"longer file replaced", "YES\r\nX", true, true},
      {"shorter file replaced", "YES\r", true, true},
      {"other bytes replaced", "NO\r\n", true, true},
      {"same bytes rewritten without keep_same", "YES\r\n", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Make("PAGE.DAT", c.old_bytes);
    // The old mode 0640 differs from the 0644 asked for below, so the bits afterwards tell a kept
    // file from a new one.
    chmod(At("PAGE.DAT").c_str(), 0640);
    const struct stat before = Stat("PAGE.DAT");
    ASSERT_FALSE(ReplaceAtomically(At("PAGE.DAT"), "YES\r\n", 0644, c.keep_same).has_value());
    const struct stat after = Stat("PAGE.DAT");
    EXPECT_EQ(Contents("PAGE.DAT"), "YES\r\n");
    // The new file is made while the old one still exists, so a replacement has another inode
    // number. The contents alone could not show whether a file with the same bytes was rewritten.
    EXPECT_EQ(after.st_ino != before.st_ino, c.replaced);
    EXPECT_EQ(after.st_mode & 0777, c.replaced ? 0644u : 0640u);
    EXPECT_EQ(Entries(), std::set<std::string>{"PAGE.DAT"});
  }
}

TEST_F(AtomicReplaceTest, FailureNamesTheStepAndLeavesTheOldFile) {
  Make("PAGE.DAT", "NO\r\n");
  mkdir(At("sub").c_str(), 0755);
  const struct {
    const char* name;
    std::string target;
    // A std::string, so that the check against the `const char*` step compares text and not
    // addresses.
    std::string step;
    int error;
  } cases[] = {
      {"no such directory", At("nodir/PAGE.DAT"), "create a file beside", ENOENT},
      {"a directory in the way", At("sub"), "replace", EISDIR},
  };
  // The missing directory fails at the first open. The directory "sub" lets the new file be
  // created, written and flushed and fails only at the rename, so the check of Entries there shows
  // that even a finished new file is removed.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto failure = ReplaceAtomically(c.target, "YES\r\n", std::nullopt);
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->step, c.step);
    EXPECT_EQ(failure->error, c.error);
    EXPECT_EQ(Entries(), (std::set<std::string>{"PAGE.DAT", "sub"}));
    EXPECT_EQ(Contents("PAGE.DAT"), "NO\r\n");
  }
}

}  // namespace
}  // namespace brellix
