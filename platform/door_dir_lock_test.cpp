#include "platform/door_dir_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <set>
#include <string>

#include "gtest/gtest.h"
#include "testing/file_text.h"
#include "testing/scratch_dir_fixture.h"

namespace brellix {
namespace {

using std::chrono::milliseconds;

class DoorDirLockTest : public testing::ScratchDirFixture {
 protected:
  DoorDirLockTest() : ScratchDirFixture("lock") {}

  std::string LockPath() const { return At(kDoorDirLockName); }

  // Whether another process finds the lock taken (it tries once, without waiting).
  bool HeldForOthers() const {
    const pid_t pid = fork();
    if (pid == 0) {
      bool busy = false;
      auto lock = LockDoorDirectory(dir_, milliseconds(0), busy);
      const int code = lock ? 0 : (busy ? 1 : 2);
      lock.reset();
      _exit(code);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 1;
  }
};

// Whatever sits at the lock file's name before a door comes (left by a crash, or planted by an
// account that may write the directory), the lock is taken, holds against other programs, and
// leaves nothing behind; what a planted link names is never opened or changed.
TEST_F(DoorDirLockTest, TakesTheLockWhateverIsPlantedAtItsNameAndLeavesNothing) {
  const std::string victim = dir_ + "-victim";
  const struct {
    const char* name;
    std::function<void(const std::string& path)> plant;
  } cases[] = {
      {"nothing there", [](const std::string&) {}},
      {"a lock file a killed program left",
       [](const std::string& path) { close(open(path.c_str(), O_CREAT | O_WRONLY, 0600)); }},
      {"a link to another file",
       [&](const std::string& path) { ASSERT_EQ(symlink(victim.c_str(), path.c_str()), 0); }},
      {"a dangling link",
       [](const std::string& path) { ASSERT_EQ(symlink("/nonexistent/x", path.c_str()), 0); }},
      {"a FIFO", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0666), 0); }},
      {"a file every account may open",
       [](const std::string& path) {
         close(open(path.c_str(), O_CREAT | O_WRONLY, 0600));
         chmod(path.c_str(), 0666);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(victim) << "SECRET";
    chmod(victim.c_str(), 0644);
    c.plant(LockPath());
    bool busy = true;
    auto lock = LockDoorDirectory(dir_, milliseconds(1000), busy);
    ASSERT_NE(lock, nullptr);
    EXPECT_FALSE(busy);
    struct stat info;
    ASSERT_EQ(lstat(LockPath().c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & S_IRWXO, 0u) << "no account outside may open it";
    EXPECT_TRUE(HeldForOthers());
    lock.reset();
    EXPECT_FALSE(HeldForOthers());
    EXPECT_EQ(Entries(), std::set<std::string>{});
    EXPECT_EQ(testing::FileText(victim), "SECRET");
    ASSERT_EQ(stat(victim.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);
  }
  unlink(victim.c_str());
}

// Any account that can read the directory can flock the directory itself: that stops nothing.
TEST_F(DoorDirLockTest, AnFlockOnTheDirectoryItselfStopsNothing) {
  const int fd = open(dir_.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  bool busy = true;
  auto lock = LockDoorDirectory(dir_, milliseconds(1000), busy);
  EXPECT_NE(lock, nullptr);
  EXPECT_FALSE(busy);
  close(fd);
}

TEST_F(DoorDirLockTest, TheLockFileIsTheGroupsOnlyWhereTheGroupMayWriteTheDirectory) {
  const struct {
    mode_t directory;
    mode_t lock_file;
  } cases[] = {{0700, 0600}, {0755, 0600}, {0770, 0660}, {02770, 0660}};
  const mode_t umask_before = umask(077);  // a strict umask takes nothing from the group
  for (const auto& c : cases) {
    SCOPED_TRACE(c.directory);
    chmod(dir_.c_str(), c.directory);
    bool busy = false;
    auto lock = LockDoorDirectory(dir_, milliseconds(1000), busy);
    ASSERT_NE(lock, nullptr);
    struct stat info;
    ASSERT_EQ(lstat(LockPath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, c.lock_file);
  }
  umask(umask_before);
}

TEST_F(DoorDirLockTest, AHolderElsewhereMakesItBusyAfterThePatience) {
  bool busy = false;
  auto held = LockDoorDirectory(dir_, milliseconds(1000), busy);
  ASSERT_NE(held, nullptr);
  auto second = LockDoorDirectory(dir_, milliseconds(20), busy);
  EXPECT_EQ(second, nullptr);
  EXPECT_TRUE(busy);
}

TEST_F(DoorDirLockTest, NothingToLockWithWhereTheDirectoryIsMissing) {
  bool busy = true;
  EXPECT_EQ(LockDoorDirectory(At("missing"), milliseconds(1000), busy), nullptr);
  EXPECT_FALSE(busy);
}

}  // namespace
}  // namespace brellix
