#include "platform/door_dir_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "platform/program_end.h"

namespace brellix {
namespace {

constexpr auto kRetry = std::chrono::milliseconds(5);

// A held lock on the file at `path`: removed from the directory, then let go.
class LockFileHeld : public FileLock {
 public:
  LockFileHeld(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~LockFileHeld() override {
    // Only the file this lock is on goes; one put there by a stranger meanwhile stays.
    struct stat held, named;
    if (fstat(fd_, &held) == 0 && lstat(path_.c_str(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
      unlink(path_.c_str());
    }
    close(fd_);
  }
  LockFileHeld(const LockFileHeld&) = delete;
  LockFileHeld& operator=(const LockFileHeld&) = delete;

 private:
  int fd_;
  std::string path_;
};

enum class Step { kLocked, kAgain, kBusy, kNoLocks };

// One try: opens or makes the lock file and takes the lock without waiting.
Step TryOnce(const std::string& directory, const std::string& path, int& fd) {
  struct stat dir;
  if (stat(directory.c_str(), &dir) != 0) return Step::kNoLocks;
  const mode_t mode = (dir.st_mode & S_IWGRP) ? 0660 : 0600;
  fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
  if (fd >= 0) {
    fchmod(fd, mode);  // the umask may have taken the group's bits
    if (geteuid() == 0 && dir.st_uid != 0 && fchown(fd, dir.st_uid, dir.st_gid) != 0) {
      // Root's lock file stays root's: the door's account waits until root lets go.
    }
  } else if (errno == EEXIST) {
    fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 && errno == EACCES) return Step::kBusy;   // another account's, while it holds it
    if (fd < 0 && errno == ENOENT) return Step::kAgain;  // let go meanwhile
    struct stat found;
    if (fd < 0 || fstat(fd, &found) != 0 || !S_ISREG(found.st_mode) ||
        (found.st_mode & S_IRWXO) != 0) {
      // Not a lock file of ours: a link, a FIFO, or a file every account may open and hold.
      if (fd >= 0) close(fd);
      fd = -1;
      if (unlink(path.c_str()) != 0 && errno != ENOENT) return Step::kNoLocks;
      return Step::kAgain;
    }
  } else {
    return Step::kNoLocks;  // the directory cannot be written: nothing to lock with
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    close(fd);
    fd = -1;
    return error == EWOULDBLOCK || error == EINTR ? Step::kBusy : Step::kNoLocks;
  }
  // The lock counts only on the file that is still at the name: one let go and removed before
  // this program took it is not the lock any more.
  struct stat held, named;
  if (fstat(fd, &held) == 0 && lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
      held.st_ino == named.st_ino) {
    return Step::kLocked;
  }
  close(fd);
  fd = -1;
  return Step::kAgain;
}

}  // namespace

std::unique_ptr<FileLock> LockDoorDirectory(const std::string& directory,
                                            std::chrono::milliseconds patience, bool& busy) {
  busy = false;
  const std::string path = directory + "/" + kDoorDirLockName;
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    int fd = -1;
    const Step step = TryOnce(directory, path, fd);
    if (step == Step::kLocked) return std::make_unique<LockFileHeld>(fd, path);
    if (step == Step::kNoLocks) return nullptr;
    if (std::chrono::steady_clock::now() >= deadline) {
      busy = true;
      return nullptr;
    }
    if (step == Step::kAgain) continue;
    timespec pause = {0, std::chrono::nanoseconds(kRetry).count()};
    if (nanosleep(&pause, nullptr) != 0 && errno == EINTR) ThrowIfEndSignal();
  }
}

}  // namespace brellix
