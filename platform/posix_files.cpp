#include "platform/posix_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "platform/atomic_replace.h"
#include "platform/case_insensitive_path.h"
#include "platform/program_end.h"

namespace brellix {
namespace {

std::string Reason(int error) { return std::strerror(error); }

// Reads an open descriptor a piece at a time and closes it when the reader goes.
class DescriptorReader : public ByteReader {
 public:
  DescriptorReader(int fd, std::string path)
      : ByteReader(buffer_), fd_(fd), path_(std::move(path)) {}
  ~DescriptorReader() override { close(fd_); }

 private:
  std::size_t Refill(char* to, std::size_t room) override {
    for (;;) {
      const ssize_t got = read(fd_, to, room);
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno == EINTR) {
        ThrowIfEndSignal();
        continue;
      }
      FailRunTime(path_, Reason(errno));
    }
  }

  std::array<char, 4096> buffer_;
  int fd_;
  std::string path_;
};

// The path with every link followed, or nothing (errno says why). Made by the C library rather
// than in a PATH_MAX buffer on the stack, which every door start would carry.
std::optional<std::string> RealPath(const std::string& path) {
  char* real = realpath(path.c_str(), nullptr);
  if (real == nullptr) return std::nullopt;
  std::string made = real;
  std::free(real);
  return made;
}

std::string DirectoryOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// An flock held on an open directory; closing the descriptor lets it go.
class DirectoryLock : public FileLock {
 public:
  explicit DirectoryLock(int fd) : fd_(fd) {}
  ~DirectoryLock() override { close(fd_); }
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;

 private:
  int fd_;
};

constexpr auto kLockPatience = std::chrono::seconds(1);
constexpr auto kLockRetry = std::chrono::milliseconds(5);

}  // namespace

std::unique_ptr<ByteReader> PosixFiles::OpenRead(const std::string& path) {
  std::string resolved = ResolveCaseInsensitive(path);
  struct stat info;
  // Looked at before the open: opening a FIFO waits for a writer, opening a device acts on it.
  if (stat(resolved.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
    FailRunTime(path, "not a regular file");
  }
  int fd;
  do {
    fd = open(resolved.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) FailRunTime(path, Reason(errno));
  if (fstat(fd, &info) != 0) {
    int error = errno;
    close(fd);
    FailRunTime(path, Reason(error));
  }
  if (S_ISDIR(info.st_mode)) {
    close(fd);
    FailRunTime(path, "is a directory");
  }
  if (!S_ISREG(info.st_mode)) {  // Put there between the look and the open.
    close(fd);
    FailRunTime(path, "not a regular file");
  }
  return std::make_unique<DescriptorReader>(fd, path);
}

void PosixFiles::Replace(const std::string& path, std::string_view bytes) {
  std::string target = ResolveCaseInsensitive(path);
  struct stat old;
  bool exists = lstat(target.c_str(), &old) == 0;
  if (!exists && errno != ENOENT) FailRunTime(path, Reason(errno));
  if (exists && S_ISLNK(old.st_mode)) {
    if (const auto real = RealPath(target)) {
      target = *real;
      if (stat(target.c_str(), &old) != 0) FailRunTime(path, Reason(errno));
    } else if (errno == ENOENT) {
      exists = false;  // A dangling link: the new file takes the link's place.
    } else {
      FailRunTime(path, Reason(errno));  // A loop of links, or one that cannot be followed.
    }
  }
  if (exists && S_ISDIR(old.st_mode)) FailRunTime(path, "is a directory");
  if (exists && !S_ISREG(old.st_mode)) FailRunTime(path, "not a regular file");
  if (exists && (old.st_mode & 0222) == 0) FailRunTime(path, "read-only file");

  std::optional<mode_t> mode;
  if (exists) mode = old.st_mode & 07777;
  if (auto failure = ReplaceAtomically(target, bytes, mode, same_ == kKeepSameContent)) {
    FailRunTime(path, Reason(failure->error));
  }
}

std::unique_ptr<FileLock> PosixFiles::LockForUpdate(const std::string& path) {
  // Through a link, the lock is on the directory of the file that is replaced, so that door
  // directories sharing one PAGE.DAT by links share its lock too.
  std::string target = ResolveCaseInsensitive(path);
  if (const auto real = RealPath(target)) target = *real;
  const std::string directory = DirectoryOf(target);
  const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  const auto deadline = std::chrono::steady_clock::now() + kLockPatience;
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return std::make_unique<DirectoryLock>(fd);
    const int error = errno;
    if (error != EWOULDBLOCK && error != EINTR) {
      close(fd);
      return nullptr;  // No advisory locks here.
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      close(fd);
      FailRunTime(path, "locked by another program for over a second");
    }
    timespec pause = {0, std::chrono::nanoseconds(kLockRetry).count()};
    if (nanosleep(&pause, nullptr) != 0 && errno == EINTR) {
      try {
        ThrowIfEndSignal();
      } catch (...) {
        close(fd);
        throw;
      }
    }
  }
}

}  // namespace brellix
