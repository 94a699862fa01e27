#include "platform/byte_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/atomic_replace.h"
#include "platform/door_dir_file.h"

namespace brellix {
namespace {

std::string Reason(const std::string& what, const std::string& path) {
  return "cannot " + what + " " + path + ": " + std::strerror(errno);
}

}  // namespace

std::optional<std::vector<std::uint8_t>> ReadWholeFile(const std::string& path,
                                                       std::string& error) {
  // Through the door directory's opener, following links as a tool given a path does: a FIFO or
  // a device is refused without being opened, so a tool never waits on one.
  DoorDirResult result;
  const int fd = OpenDoorDirFile(path, {.links = DoorDirRules::kAnyLink}, result);
  if (fd < 0) {
    if (result.problem == DoorDirResult::kDirectory) {
      error = "cannot read " + path + ": it is a directory";
    } else {
      errno = result.problem == DoorDirResult::kMissing ? ENOENT : result.error;
      error = result.problem == DoorDirResult::kMissing || result.problem == DoorDirResult::kSystem
                  ? Reason("open", path)
                  : "cannot open " + path + ": " + ProblemText(result);
    }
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
