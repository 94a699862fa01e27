/*
 * Makes its copy of descriptor 2 once, at construction, and every later call works on that copy;
 * fd_ at -1 stands for no copy.
 */
#include "platform/standard_error_aside.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace brellix {

StandardErrorAside::StandardErrorAside(std::span<const int> line_fds) {
  struct stat info = {};
  if (fstat(STDERR_FILENO, &info) != 0) return;
  device_ = info.st_dev;
  inode_ = info.st_ino;
  for (const int fd : line_fds) {
    if (fd == STDERR_FILENO) return;
    struct stat line = {};
    if (fstat(fd, &line) == 0 && line.st_dev == device_ && line.st_ino == inode_) return;
  }
  // The floor of 3 keeps the copy off 0, 1 and 2 even when one of those is closed.
  fd_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
}

StandardErrorAside::~StandardErrorAside() {
  if (fd_ >= 0) close(fd_);
}

void StandardErrorAside::ForgetIfSameAs(int line_fd) {
  if (fd_ < 0) return;
  struct stat line = {};
  if (fstat(line_fd, &line) != 0 || line.st_dev != device_ || line.st_ino != inode_) return;
  close(fd_);
  fd_ = -1;
}

void StandardErrorAside::WriteLine(std::string_view line) const {
  if (fd_ < 0) return;
  std::string text(line);
  for (char& c : text) {
    // Without the cast, a signed char would make byte 0x82 negative and turn it into '?' too.
    if (static_cast<unsigned char>(c) < 32) c = '?';
  }
  text += '\n';
  [[maybe_unused]] const ssize_t written = write(fd_, text.data(), text.size());
}

}  // namespace brellix
