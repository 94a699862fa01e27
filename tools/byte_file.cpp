/*
 * Reads a whole file into memory and replaces a file in one step, reporting failures as finished
 * sentences. Both functions work on raw descriptors, retry calls that a signal interrupted, and
 * close the descriptor on each path out. Error text is built from errno, so it is made straight
 * after the failing call, before another system call can change errno.
 */
#include "tools/byte_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace brellix {
namespace {

std::string Reason(const std::string& what, const std::string& path) {
  return "cannot " + what + " " + path + ": " + std::strerror(errno);
}

}  // namespace

std::optional<std::vector<std::uint8_t>> ReadWholeFile(const std::string& path,
                                                       std::string& error) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = Reason("open", path);
    return std::nullopt;
  }
  struct stat info {};
  // Opening a directory read-only succeeds on Linux and only read() fails, so it is caught here.
  // If fstat itself fails, the read loop goes on and reports what it meets.
  if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    ::close(fd);
    error = "cannot read " + path + ": it is a directory";
    return std::nullopt;
  }
  std::vector<std::uint8_t> bytes;
  std::uint8_t buffer[65536];
  for (;;) {
    // Reading until 0 bytes come back does not rely on a size taken beforehand, so a file that
    // grows meanwhile, or a pipe, is still read to its end.
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = Reason("read", path);
      ::close(fd);
      return std::nullopt;
    }
    if (got == 0) break;
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
  ::close(fd);
  return bytes;
}

std::string WriteFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes,
                                bool executable) {
  // The temporary sits in the target's directory because rename() cannot cross file systems.
  // mkstemp fills in the X's in place, so temp then holds the real name.
  std::string temp = path + ".new-XXXXXX";
  int fd = ::mkstemp(temp.data());
  if (fd < 0) return Reason("create a file beside", path);
  std::string error;
  std::size_t done = 0;
  while (error.empty() && done < bytes.size()) {
    // write() may take only part of the bytes; done marks where the next call resumes.
    ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) {
      error = Reason("write", path);
    } else {
      done += static_cast<std::size_t>(put);
    }
  }
  // mkstemp creates the file with mode 0600, so the final mode is set explicitly.
  if (error.empty() && ::fchmod(fd, executable ? 0755 : 0644) != 0) error = Reason("chmod", path);
  if (error.empty() && ::fsync(fd) != 0) error = Reason("write", path);
  // close() comes first in the condition so that it runs even after an earlier error, whose
  // message is then kept.
  if (::close(fd) != 0 && error.empty()) error = Reason("write", path);
  if (error.empty() && ::rename(temp.c_str(), path.c_str()) != 0) error = Reason("replace", path);
  if (!error.empty()) ::unlink(temp.c_str());
  return error;
}

}  // namespace brellix
