/*
 * Adds stamped lines to the door's log and hands out descriptors for it. Nothing stays open
 * between calls: Write, OpenForProgram and Check each open the file anew through OpenLog, the one
 * place that decides which files are accepted. A refusal comes back as -1 with a reason, which
 * only Check passes on.
 */
#include "door/door_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/door_dir_file.h"
#include "platform/line_relay.h"

namespace brellix {
namespace {

// Opens `path` for appending with `extra` flags, as a regular file of one name only; -1 with
// `reason` set otherwise.
int OpenLog(const std::string& path, int extra, std::string& reason) {
  const int fd =
      open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | extra, 0600);
  if (fd < 0) {
    reason = errno == ELOOP   ? "is a symbolic link"
             : errno == ENXIO ? "is not a regular file"  // a FIFO nobody reads
                              : std::strerror(errno);
    return -1;
  }
  // Asks about the open descriptor, not the path, so the answer holds for the very file that will
  // be written even if the path is changed meanwhile.
  struct stat found;
  if (fstat(fd, &found) != 0 || !S_ISREG(found.st_mode)) {
    reason = "is not a regular file";
  } else if (found.st_nlink != 1) {
    reason = "has other names (a hard link)";
  } else {
    // F_SETFL replaces the flags as a whole: leaving O_NONBLOCK out clears it, and O_APPEND has to
    // be named again to stay.
    fcntl(fd, F_SETFL, O_WRONLY | O_APPEND);  // a regular file: writes may block as usual
    return fd;
  }
  close(fd);
  return -1;
}

}  // namespace

std::string DoorLog::Label(int node) { return " node " + std::to_string(node) + ": "; }

void DoorLog::Write(std::string_view text) const {
  const std::time_t now = std::time(nullptr);
  std::tm local = {};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  std::string line = std::string(stamp) + Label(node_);
  // The cast keeps bytes from 128 up as they are; as signed chars they would be negative and turn
  // into '?'.
  for (char c : text) line += static_cast<unsigned char>(c) < 32 ? '?' : c;
  line += '\n';

  const int fd = Open();
  if (fd >= 0) WriteLineAndClose(fd, line);
}

int DoorLog::Open() const {
  std::string reason;
  return OpenLog(path_, O_CREAT, reason);
}

int DoorLog::OpenForProgram() const {
  const int log = Open();
  if (log < 0) return -1;
  const int relay = StartLineRelay(log, Label(node_));
  // Done whether or not the relay started; a relay of -1 goes back to the caller as it is.
  close(log);
  return relay;
}

std::string DoorLog::Check() const {
  struct stat found;
  // lstat does not follow links, so a link to a missing file is still found and reported, where
  // stat would say ENOENT.
  if (lstat(path_.c_str(), &found) != 0 && errno == ENOENT) return "";
  std::string reason;
  const int fd = OpenLog(path_, 0, reason);
  if (fd < 0) return path_ + ": " + reason + ": not logged";
  close(fd);
  return "";
}

}  // namespace brellix
