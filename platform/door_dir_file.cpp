#include "platform/door_dir_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace brellix {
namespace {

// `fd` when it is a regular file; otherwise closes it and gives -1 with errno EINVAL.
int RegularOnly(int fd) {
  struct stat info;
  if (fd < 0) return -1;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    errno = EINVAL;
    return -1;
  }
  return fd;
}

}  // namespace

int OpenForAppend(const std::string& path) {
  const int fd =
      open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  return RegularOnly(fd);
}

void AppendLine(const std::string& path, std::string_view line) {
  const int fd = OpenForAppend(path);
  if (fd >= 0) WriteLineAndClose(fd, line);
}

void WriteLineAndClose(int fd, std::string_view line) {
  ssize_t written;
  do {
    written = write(fd, line.data(), line.size());
  } while (written < 0 && errno == EINTR);
  close(fd);
}

bool ReadInPieces(const std::string& path, const std::function<bool(std::string_view)>& piece,
                  bool& missing, std::string& reason) {
  missing = false;
  reason.clear();
  const int fd = RegularOnly(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd < 0) {
    missing = errno == ENOENT;
    reason = errno == EINVAL ? "not a regular file" : std::strerror(errno);
    return false;
  }
  std::vector<char> buffer(64 * 1024);
  try {
    for (;;) {
      const ssize_t got = read(fd, buffer.data(), buffer.size());
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) reason = std::strerror(errno);
      if (got <= 0) break;
      if (!piece(std::string_view(buffer.data(), static_cast<std::size_t>(got)))) break;
    }
  } catch (...) {
    close(fd);
    throw;
  }
  close(fd);
  return reason.empty();
}

std::optional<std::string> ReadSmallFile(const std::string& path, std::size_t limit, bool& missing,
                                         std::string& reason) {
  std::string bytes;
  const bool read = ReadInPieces(
      path,
      [&](std::string_view got) {
        bytes.append(got.substr(0, limit + 1 - bytes.size()));
        return bytes.size() <= limit;
      },
      missing, reason);
  if (!read) return std::nullopt;
  if (bytes.size() > limit) {
    reason = "longer than " + std::to_string(limit) + " bytes";
    return std::nullopt;
  }
  return bytes;
}

}  // namespace brellix
