/*
 * Reads a whole file into memory, and writes one through ReplaceAtomically, turning failures into
 * one-line messages. Reason takes the cause from errno at the moment it is called, so it must run
 * before any other call that may change errno, such as close.
 */
#include "platform/byte_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/atomic_replace.h"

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
  // A directory can be opened for reading, so it is caught here to give a plain message before any
  // read fails.
  if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    ::close(fd);
    error = "cannot read " + path + ": it is a directory";
    return std::nullopt;
  }
  std::vector<std::uint8_t> bytes;
  std::uint8_t buffer[65536];
  for (;;) {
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
  // An empty file gives an empty vector, not nullopt.
  return bytes;
}

std::string WriteFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes,
                                bool executable) {
  const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (auto failure = ReplaceAtomically(path, view, executable ? 0755 : 0644)) {
    // Reason reads errno, which the clean-up after the failed step may have changed.
    errno = failure->error;
    return Reason(failure->step, path);
  }
  return {};
}

}  // namespace brellix
