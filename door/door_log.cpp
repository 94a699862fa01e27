/*
 * Appends stamped lines to a log that is opened for each line and closed again, so no descriptor
 * is held between calls. Write, OpenForProgram and Check reach the file through OpenLog; the first
 * two let it make the file, Check does not. A refused log comes back as -1 or as a reason text.
 */
#include "door/door_log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/door_dir_file.h"
#include "platform/line_relay.h"

namespace brellix {
namespace {

// Opens `path` for appending (making it when `create`), as a regular file of one name that a
// trusted account keeps; -1 with `reason` set otherwise.
int OpenLog(const std::string& path, bool create, std::string& reason) {
  DoorDirResult result;
  const int fd = OpenDoorDirFile(path,
                                 {.access = DoorDirRules::kAppend,
                                  .trust = DoorDirRules::kRecord,
                                  .one_name = true,
                                  .create = create},
                                 result);
  if (fd < 0) {
    reason = result.problem == DoorDirResult::kNotRegular ? "is not a regular file"
                                                          : ProblemText(result);
  }
  return fd;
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
  // Without the cast, a byte such as 200 would be negative where char is signed, compare below 32
  // and become '?'.
  for (char c : text) line += static_cast<unsigned char>(c) < 32 ? '?' : c;
  line += '\n';

  const int fd = Open();
  if (fd >= 0) WriteLineAndClose(fd, line);
}

int DoorLog::Open() const {
  std::string reason;
  return OpenLog(path_, true, reason);
}

int DoorLog::OpenForProgram() const {
  const int log = Open();
  if (log < 0) return -1;
  const int relay = StartLineRelay(log, Label(node_));
  // Closed whether or not the relay started, so the relay's descriptor is the only one handed on.
  close(log);
  return relay;
}

std::string DoorLog::Check() const {
  struct stat found;
  // lstat looks at a link itself, so a dangling symbolic link does not pass for a missing log.
  if (lstat(path_.c_str(), &found) != 0 && errno == ENOENT) return "";
  std::string reason;
  const int fd = OpenLog(path_, false, reason);
  if (fd < 0) return path_ + ": " + reason + ": not logged";
  close(fd);
  return "";
}

}  // namespace brellix
