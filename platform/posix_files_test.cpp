#include "platform/posix_files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/door_dir_lock.h"
#include "platform/program_end.h"
#include "testing/scratch_dir_fixture.h"

namespace brellix {
namespace {

class PosixFilesTest : public testing::ScratchDirFixture {
 protected:
  PosixFilesTest() : ScratchDirFixture("files") {}

  void SetUp() override {
    ScratchDirFixture::SetUp();
    umask(022);
  }

  static std::string ReadAll(ByteReader& in) {
    std::string bytes;
    for (int c = in.Get(); c != ByteReader::kEnd; c = in.Get())
      bytes.push_back(static_cast<char>(c));
    return bytes;
  }

  PosixFiles files_;
};

TEST_F(PosixFilesTest, OpenReadFindsTheFileWhateverItsCase) {
  mkdir(At("BBS").c_str(), 0755);
  Make("PAGE.DAT", "YES\r\n");
  Make("door.sys", "COM1:\r\n");
  Make("BBS/DOOR.SYS", "COM2:\r\n");
  const struct {
    std::string asked;
    std::string expected;
  } cases[] = {
      {"PAGE.DAT", "YES\r\n"},
      {"page.dat", "YES\r\n"},
      {"DOOR.SYS", "COM1:\r\n"},
      {"bbs/Door.Sys", "COM2:\r\n"},
  };
  for (const auto& c : cases) {
    auto in = files_.OpenRead(At(c.asked));
    EXPECT_EQ(ReadAll(*in), c.expected) << c.asked;
  }
}

TEST_F(PosixFilesTest, OpenReadStreamsALargeFileWhole) {
  // 1 MiB is 256 fills of the reader's 4096-byte buffer. The marks sit 97 apart (0, 97, 194, then
  // 291 % 256 = 35), and as 97 and 256 share no factor they run through all 256 byte values, so a
  // byte mistaken for the end or a piece out of place would show.
  std::string big(1 << 20, 'x');
  for (std::size_t i = 0; i < big.size(); i += 97) big[i] = static_cast<char>(i % 256);
  Make("BIG.SYS", big);
  auto in = files_.OpenRead(At("big.sys"));
  EXPECT_EQ(ReadAll(*in), big);
}

TEST_F(PosixFilesTest, OpenReadFailsNamingThePathAsGiven) {
  mkdir(At("DOOR.SYS").c_str(), 0755);
  const struct {
    std::string asked;
    std::string reason;
  } cases[] = {
      {"missing.dat", "No such file or directory"},
      {"nodir/config.dat", "No such file or directory"},
      {"door.sys", "is a directory"},
  };
  for (const auto& c : cases) {
    try {
      files_.OpenRead(At(c.asked));
      ADD_FAILURE() << c.asked << " opened";
    } catch (const RunTimeFailure& failure) {
      // The file on disk is DOOR.SYS, but the failure must say door.sys, as asked.
      EXPECT_EQ(failure.file, At(c.asked));
      EXPECT_EQ(failure.reason, c.reason) << c.asked;
    }
  }
}

// A read that fails (here the process's own memory at address 0, which gives EIO) is a run-time
// failure naming the file, never a quiet end of the file that a reader would take for a short
// file.
TEST_F(PosixFilesTest, ReadErrorIsARunTimeFailure) {
  // This counts as a regular file, so OpenRead lets it through and the failure comes only with the
  // first Get.
  auto in = files_.OpenRead("/proc/self/mem");
  try {
    in->Get();
    ADD_FAILURE() << "read on";
  } catch (const RunTimeFailure& failure) {
    EXPECT_EQ(failure.file, "/proc/self/mem");
    EXPECT_EQ(failure.reason, "Input/output error");
  }
}

TEST_F(PosixFilesTest, ReplaceWritesOneFileUnderTheExistingName) {
  const struct {
    const char* name;
    std::string existing;  // "" when there is no file yet
    std::string existing_bytes;
    mode_t existing_mode;
    std::string expected_name;
    mode_t expected_mode;
  } cases[] = {
      {"new file", "", "", 0, "PAGE.DAT", 0644},
      {"lower-case file replaced", "page.dat", "NO\r\n", 0644, "page.dat", 0644},
      {"longer file cut to the new text", "PAGE.DAT", "YES,MORE\r\nLINES\r\n", 0644, "PAGE.DAT",
       0644},
      {"permission bits kept", "Page.Dat", "NO\r\n", 0640, "Page.Dat", 0640},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(std::system(("rm -f " + dir_ + "/* " + dir_ + "/.[!.]*").c_str()), 0);
    if (!c.existing.empty()) Make(c.existing, c.existing_bytes, c.existing_mode);
    files_.Replace(At("PAGE.DAT"), "YES\r\n");
    EXPECT_EQ(Entries(), std::set<std::string>{c.expected_name});
    EXPECT_EQ(Contents(c.expected_name), "YES\r\n");
    struct stat info;
    ASSERT_EQ(stat(At(c.expected_name).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, c.expected_mode);
  }
}

// A link in PAGE.DAT's place (planted by another account that may write the directory) is
// replaced by the new file; the file it names keeps its bytes and its mode, whoever writes.
TEST_F(PosixFilesTest, ReplaceOverALinkReplacesTheLinkNotItsTarget) {
  mkdir(At("real").c_str(), 0755);
  const struct {
    const char* name;
    const char* link_to;
  } cases[] = {
      {"link to a file", "real/VICTIM"},
      {"link to a file elsewhere, by its full path", nullptr},
      {"dangling link", "real/MISSING"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Make("real/VICTIM", "SECRET\n", 0600);
    unlink(At("PAGE.DAT").c_str());
    const std::string to = c.link_to ? c.link_to : At("real/VICTIM");
    ASSERT_EQ(symlink(to.c_str(), At("PAGE.DAT").c_str()), 0);
    files_.Replace(At("page.dat"), "YES\r\n");
    struct stat info;
    ASSERT_EQ(lstat(At("PAGE.DAT").c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(Contents("PAGE.DAT"), "YES\r\n");
    EXPECT_EQ(Contents("real/VICTIM"), "SECRET\n");
    ASSERT_EQ(stat(At("real/VICTIM").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(Entries(), (std::set<std::string>{"PAGE.DAT", "real"}));
  }
}

TEST_F(PosixFilesTest, ReplaceRefusedLeavesEverythingAsItWas) {
  const struct {
    const char* name;
    std::string setup;  // shell commands run in the scratch directory
    std::string asked;
    std::string reason;
  } cases[] = {
      {"read-only file", "printf 'NO\\r\\n' > PAGE.DAT; chmod a-w PAGE.DAT", "page.dat",
       "read-only file"},
      {"directory in its place", "mkdir page.dat", "PAGE.DAT", "is a directory"},
      {"missing directory", "", "nodir/PAGE.DAT", "No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(std::system(("chmod -R u+w " + dir_ + "; rm -rf " + dir_ + "/*").c_str()), 0);
    ASSERT_EQ(std::system(("cd " + dir_ + " && " + (c.setup.empty() ? "true" : c.setup)).c_str()),
              0);
    std::set<std::string> before = Entries();
    std::string old_bytes = Contents("PAGE.DAT");
    try {
      files_.Replace(At(c.asked), "YES\r\n");
      ADD_FAILURE() << "replaced";
    } catch (const RunTimeFailure& failure) {
      EXPECT_EQ(failure.file, At(c.asked));
      EXPECT_EQ(failure.reason, c.reason);
    }
    EXPECT_EQ(Entries(), before);
    EXPECT_EQ(Contents("PAGE.DAT"), old_bytes);
  }
}

// A disk that fills up while writing: the file size limit stands in for it, in a child process
// so the limit stays there.
TEST_F(PosixFilesTest, FullDiskFailsAndKeepsTheOldFile) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Make("PAGE.DAT", "NO\r\n");
  auto fill_the_disk = [this]() -> int {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit = {4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    try {
      files_.Replace(At("PAGE.DAT"), std::string(10000, 'Y'));
      return 2;
    } catch (const RunTimeFailure& failure) {
      if (failure.reason != "File too large") return 3;
    }
    if (Contents("PAGE.DAT") != "NO\r\n") return 4;
    if (Entries() != std::set<std::string>{"PAGE.DAT"}) return 5;
    return 0;
  };
  EXPECT_EXIT(
      {
        int code = fill_the_disk();
        TearDown();
        _exit(code);
      },
      ::testing::ExitedWithCode(0), "");
}

// Reading never waits on something that is not a file: a FIFO nobody writes, a terminal or a
// device is refused before it is opened, and a loop of links fails with the kernel's reason.
TEST_F(PosixFilesTest, OpenReadRefusesWhatIsNotAFile) {
  ASSERT_EQ(mkfifo(At("FIFO.SYS").c_str(), 0644), 0);
  // stat fails on the loop, so OpenRead's first look does not refuse it and the reason comes from
  // the open.
  ASSERT_EQ(symlink("LOOP2", At("LOOP1").c_str()), 0);
  ASSERT_EQ(symlink("LOOP1", At("LOOP2").c_str()), 0);
  ASSERT_EQ(symlink("/dev/zero", At("ZERO.SYS").c_str()), 0);
  const struct {
    std::string asked;
    std::string reason;
  } cases[] = {
      {At("fifo.sys"), "not a regular file"},
      {At("zero.sys"), "not a regular file"},
      {"/dev/null", "not a regular file"},
      {"/dev/tty", "not a regular file"},
      {At("LOOP1"), "Too many levels of symbolic links"},
  };
  for (const auto& c : cases) {
    try {
      files_.OpenRead(c.asked);
      ADD_FAILURE() << c.asked << " opened";
    } catch (const RunTimeFailure& failure) {
      EXPECT_EQ(failure.file, c.asked);
      EXPECT_EQ(failure.reason, c.reason) << c.asked;
    }
  }
}

TEST_F(PosixFilesTest, ReplaceRefusesALoopOfLinksAndAFifoAndKeepsThem) {
  // realpath fails on this pair with ELOOP, not ENOENT, so Replace must not treat it as a dangling
  // link and put a file in its place.
  ASSERT_EQ(symlink("PAGE.DAT", At("page.lnk").c_str()), 0);
  ASSERT_EQ(symlink("page.lnk", At("PAGE.DAT").c_str()), 0);
  ASSERT_EQ(mkfifo(At("FIFO.DAT").c_str(), 0644), 0);
  const std::set<std::string> before = Entries();
  const struct {
    std::string asked;
    std::string reason;
  } cases[] = {
      {At("PAGE.DAT"), "Too many levels of symbolic links"},
      {At("fifo.dat"), "not a regular file"},
  };
  for (const auto& c : cases) {
    try {
      files_.Replace(c.asked, "YES\r\n");
      ADD_FAILURE() << c.asked << " replaced";
    } catch (const RunTimeFailure& failure) {
      EXPECT_EQ(failure.reason, c.reason) << c.asked;
    }
  }
  EXPECT_EQ(Entries(), before);
  struct stat info;
  // The entries are names only, so a link replaced by a file of the same name would pass the
  // comparison above.
  ASSERT_EQ(lstat(At("PAGE.DAT").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
}

// The door's files keep a PAGE.DAT that already says what it would write (no write, no flush,
// no rename); the switches' files write it anew.
TEST_F(PosixFilesTest, SameContentIsKeptUnlessAlwaysRewriting) {
  const struct {
    const char* name;
    PosixFiles::SameContent same;
    std::string old_bytes;
    bool replaced;
  } cases[] = {
      {"door, same bytes", PosixFiles::kKeepSameContent, "YES\r\n", false},
      {"door, other bytes", PosixFiles::kKeepSameContent, "YES\r\nNO\r\n", true},
      {"switch, same bytes", PosixFiles::kAlwaysRewrite, "YES\r\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Make("page.dat", c.old_bytes);
    struct stat before, after;
    ASSERT_EQ(stat(At("page.dat").c_str(), &before), 0);
    PosixFiles files(c.same);
    files.Replace(At("PAGE.DAT"), "YES\r\n");
    ASSERT_EQ(stat(At("page.dat").c_str(), &after), 0);
    // A replacement is a new file with a new inode. The old file still exists while the new one is
    // made, so its number cannot be reused and mask the change.
    EXPECT_EQ(after.st_ino != before.st_ino, c.replaced);
    EXPECT_EQ(Contents("page.dat"), "YES\r\n");
    EXPECT_EQ(Entries(), std::set<std::string>{"page.dat"});
  }
  // A read-only file is refused even when it holds the bytes already.
  Make("page.dat", "YES\r\n", 0444);
  EXPECT_THROW(files_.Replace(At("PAGE.DAT"), "YES\r\n"), RunTimeFailure);
}

// HoldsAlready answers yes only where Replace with the same bytes would leave the file as it is
// and no other writer's new file stands beside it; anything else is for the locked read to say.
TEST_F(PosixFilesTest, HoldsAlreadyOnlyWhatAReplacementWouldLeaveAsItIs) {
  const struct {
    const char* name;
    std::function<void()> lay_out;
    PosixFiles::SameContent same;
    bool holds;
  } cases[] = {
      {"the bytes", [this] { Make("PAGE.DAT", "YES\r\n"); }, PosixFiles::kKeepSameContent, true},
      {"the bytes in another spelling", [this] { Make("page.dat", "YES\r\n"); },
       PosixFiles::kKeepSameContent, true},
      {"no line end", [this] { Make("PAGE.DAT", "YES"); }, PosixFiles::kKeepSameContent, false},
      {"the bytes and more", [this] { Make("PAGE.DAT", "YES\r\nNO\r\n"); },
       PosixFiles::kKeepSameContent, false},
      {"other bytes of that length", [this] { Make("PAGE.DAT", "NO!\r\n"); },
       PosixFiles::kKeepSameContent, false},
      {"a switch rewrites always", [this] { Make("PAGE.DAT", "YES\r\n"); },
       PosixFiles::kAlwaysRewrite, false},
      {"read-only", [this] { Make("PAGE.DAT", "YES\r\n", 0444); }, PosixFiles::kKeepSameContent,
       false},
      {"a link to the bytes",
       [this] {
         Make("OTHER.DAT", "YES\r\n");
         ASSERT_EQ(symlink("OTHER.DAT", At("PAGE.DAT").c_str()), 0);
       },
       PosixFiles::kKeepSameContent, false},
      {"a writer's new file beside it",
       [this] {
         Make("PAGE.DAT", "YES\r\n");
         Make(".PAGE.DAT." + std::to_string(getpid()) + ".0.new", "NO");
       },
       PosixFiles::kKeepSameContent, false},
      {"two spellings",
       [this] {
         Make("PAGE.DAT", "YES\r\n");
         Make("Page.Dat", "YES\r\n");
       },
       PosixFiles::kKeepSameContent, false},
      {"a directory", [this] { mkdir(At("PAGE.DAT").c_str(), 0755); }, PosixFiles::kKeepSameContent,
       false},
      {"missing", [] {}, PosixFiles::kKeepSameContent, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    c.lay_out();
    const std::set<std::string> before = Entries();
    PosixFiles files(c.same);
    EXPECT_EQ(files.HoldsAlready(At("PAGE.DAT"), "YES\r\n"), c.holds);
    EXPECT_EQ(Entries(), before) << "it only looks";
  }
}

// A file the door read whole is compared with what it read while it is unchanged; one changed
// since (written in place at the same size, or another file put at its name) is looked at anew,
// so what is there afterwards is always the new bytes, in the old file only when it held them.
TEST_F(PosixFilesTest, AFileReadWholeIsComparedWithItsReadOnlyWhileUnchanged) {
  const struct {
    const char* name;
    std::function<void()> change;
    bool replaced;
  } cases[] = {
      {"unchanged", [] {}, false},
      {"written in place", [this] { std::ofstream(At("PAGE.DAT"), std::ios::trunc) << "NO!\r\n"; },
       true},
      {"another file with other bytes",
       [this] {
         Make("new", "NO!\r\n");
         ASSERT_EQ(rename(At("new").c_str(), At("PAGE.DAT").c_str()), 0);
       },
       true},
      {"another file with the same bytes",
       [this] {
         Make("new", "YES\r\n");
         ASSERT_EQ(rename(At("new").c_str(), At("PAGE.DAT").c_str()), 0);
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Make("PAGE.DAT", "YES\r\n");
    PosixFiles files;
    EXPECT_EQ(ReadAll(*files.OpenRead(At("page.dat"))), "YES\r\n");
    c.change();
    struct stat before, after;
    ASSERT_EQ(stat(At("PAGE.DAT").c_str(), &before), 0);
    files.Replace(At("page.dat"), "YES\r\n");
    ASSERT_EQ(stat(At("PAGE.DAT").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino != before.st_ino, c.replaced);
    EXPECT_EQ(Contents("PAGE.DAT"), "YES\r\n");
    EXPECT_EQ(Entries(), std::set<std::string>{"PAGE.DAT"});
  }
}

// One file in two spellings: reading and replacing both refuse, naming both, and change nothing
// (otherwise the door would read one and the switches write the other).
TEST_F(PosixFilesTest, TwoSpellingsOfOneFileAreRefused) {
  Make("PAGE.DAT", "NO\r\n");
  Make("page.dat", "YES\r\n");
  const std::set<std::string> before = Entries();
  for (const char* asked : {"PAGE.DAT", "page.dat", "Page.Dat"}) {
    SCOPED_TRACE(asked);
    for (bool replace : {false, true}) {
      try {
        if (replace) {
          files_.Replace(At(asked), "YES\r\n");
        } else {
          files_.OpenRead(At(asked));
        }
        ADD_FAILURE() << "used one of them";
      } catch (const RunTimeFailure& failure) {
        EXPECT_NE(failure.reason.find("PAGE.DAT"), std::string::npos) << failure.reason;
        EXPECT_NE(failure.reason.find("page.dat"), std::string::npos) << failure.reason;
        EXPECT_NE(failure.reason.find("two spellings"), std::string::npos) << failure.reason;
      }
    }
  }
  EXPECT_EQ(Entries(), before);
  EXPECT_EQ(Contents("PAGE.DAT"), "NO\r\n");
  EXPECT_EQ(Contents("page.dat"), "YES\r\n");
}

// Another program holding the directory's lock, in a child process so the lock is its own.
class LockHolder {
 public:
  explicit LockHolder(const std::string& directory) {
    int ready[2];
    if (pipe(ready) != 0 || pipe(release_) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(release_[1]);
      bool busy = false;
      auto lock = LockDoorDirectory(directory, std::chrono::milliseconds(5000), busy);
      char byte = lock != nullptr ? 'L' : 'E';
      if (write(ready[1], &byte, 1) != 1) _exit(1);
      if (read(release_[0], &byte, 1) < 0) _exit(1);
      _exit(0);
    }
    close(ready[1]);
    close(release_[0]);
    char byte = 0;
    held_ = read(ready[0], &byte, 1) == 1 && byte == 'L';
    close(ready[0]);
  }
  ~LockHolder() { Release(); }
  void Release() {
    if (pid_ <= 0) return;
    close(release_[1]);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  bool held() const { return held_; }

 private:
  pid_t pid_ = -1;
  int release_[2] = {-1, -1};
  bool held_ = false;
};

TEST_F(PosixFilesTest, LockForUpdateWaitsAtMostASecondForAnotherHolder) {
  LockHolder other(dir_);
  ASSERT_TRUE(other.held());
  try {
    files_.LockForUpdate(At("PAGE.DAT"));
    ADD_FAILURE() << "locked while another program held the lock";
  } catch (const RunTimeFailure& failure) {
    EXPECT_EQ(failure.file, At("PAGE.DAT"));
    EXPECT_EQ(failure.reason, "locked by another program for over a second");
  }
  other.Release();
  // The lock is a temporary, let go at the end of this statement.
  EXPECT_NE(files_.LockForUpdate(At("PAGE.DAT")), nullptr);
  EXPECT_EQ(Entries(), std::set<std::string>{}) << "the lock leaves no file behind";
}

// The lock is the directory's, so replacing PAGE.DAT (a new inode) does not let it go.
TEST_F(PosixFilesTest, LockForUpdateHoldsAcrossTheReplacement) {
  Make("PAGE.DAT", "NO\r\n");
  auto lock = files_.LockForUpdate(At("page.dat"));
  ASSERT_NE(lock, nullptr);
  files_.Replace(At("page.dat"), "YES\r\n");
  auto try_lock = [this] {
    pid_t pid = fork();
    if (pid == 0) {
      bool busy = false;
      auto other = LockDoorDirectory(dir_, std::chrono::milliseconds(0), busy);
      const int code = other != nullptr ? 0 : (busy ? 1 : 2);
      other.reset();
      _exit(code);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WEXITSTATUS(status);
  };
  EXPECT_EQ(try_lock(), 1);
  lock.reset();
  EXPECT_EQ(try_lock(), 0);
}

}  // namespace
}  // namespace brellix
