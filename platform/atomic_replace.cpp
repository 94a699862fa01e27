#include "platform/atomic_replace.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/path_parts.h"

namespace brellix {
namespace {

// The limit of 10 digits is the length of 2147483647, the largest id WriterOf accepts.
bool AllDigits(std::string_view text) {
  if (text.empty() || text.size() > 10) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The writer's process id when `entry` is a new file of the target named `base`, else 0.
pid_t WriterOf(std::string_view entry, const std::string& base) {
  const std::string prefix = "." + base + ".";
  constexpr std::string_view kSuffix = ".new";
  // Prefix and suffix must not overlap and must leave something between them, or the length of the
  // middle would wrap below zero.
  if (entry.size() <= prefix.size() + kSuffix.size()) return 0;
  if (entry.substr(0, prefix.size()) != prefix) return 0;
  if (entry.substr(entry.size() - kSuffix.size()) != kSuffix) return 0;
  // For the base "PAGE.DAT", ".PAGE.DAT.12.0.new" has the middle "12.0" and so gives 12.
  std::string_view middle =
      entry.substr(prefix.size(), entry.size() - prefix.size() - kSuffix.size());
  const std::size_t dot = middle.find('.');
  if (dot == std::string_view::npos) return 0;
  if (!AllDigits(middle.substr(0, dot)) || !AllDigits(middle.substr(dot + 1))) return 0;
  const long pid = std::strtol(std::string(middle.substr(0, dot)).c_str(), nullptr, 10);
  return pid > 0 && pid <= 0x7fffffff ? static_cast<pid_t>(pid) : 0;
}

// Signal 0 only asks whether the process exists. A refusal such as EPERM means that it does, so
// just ESRCH counts as gone; in doubt the file is kept.
bool Running(pid_t pid) { return pid == getpid() || kill(pid, 0) == 0 || errno != ESRCH; }

// A link at `target` never holds the bytes: it is to be replaced, and what it names is not read.
bool HoldsExactly(const std::string& target, std::string_view bytes) {
  const int fd = open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) return false;
  struct stat info;
  const bool same = fstat(fd, &info) == 0 && OpenFileHolds(fd, info, bytes);
  close(fd);
  return same;
}

// The new file beside the target: removed on every way out unless it has been renamed.
class NewFile {
 public:
  // Made with `mode` from the start (the umask can only take bits away; SetMode then gives the
  // exact bits), so no other account can open it in between.
  NewFile(const std::string& target, mode_t mode) {
    const std::string prefix =
        DirectoryOf(target) + "/." + std::string(LastComponent(target)) + ".";
    for (int attempt = 0; attempt < 100; ++attempt) {
      name_ = prefix + std::to_string(getpid()) + "." + std::to_string(attempt) + ".new";
      fd_ = open(name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
      if (fd_ >= 0) return;
      if (errno != EEXIST) break;
    }
    error_ = errno;
    name_.clear();
  }
  ~NewFile() {
    if (fd_ >= 0) close(fd_);
    if (!name_.empty()) unlink(name_.c_str());
  }
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  int open_error() const { return fd_ >= 0 ? 0 : error_; }

  int Write(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t written = write(fd_, bytes.data(), bytes.size());
      if (written < 0 && errno == EINTR) continue;
      if (written < 0) return errno;
      // A write that takes nothing could repeat forever, so it is reported as a full disk.
      if (written == 0) return ENOSPC;
      bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
  }

  int SetMode(mode_t mode) { return fchmod(fd_, mode) == 0 ? 0 : errno; }

  // Flushes and closes the file; a write error the disk reports late shows here.
  int Finish() {
    if (fsync(fd_) != 0) return errno;
    const int fd = fd_;
    // Cleared before the close, so the destructor does not close the same number again, even when
    // close fails.
    fd_ = -1;
    return close(fd) == 0 ? 0 : errno;
  }

  int RenameOver(const std::string& target) {
    if (rename(name_.c_str(), target.c_str()) != 0) return errno;
    name_.clear();
    return 0;
  }

 private:
  std::string name_;
  int fd_ = -1;
  int error_ = 0;
};

}  // namespace

void RemoveStaleNewFiles(const std::string& target, const std::vector<std::string>* names) {
  const std::string directory = DirectoryOf(target);
  const std::string base(LastComponent(target));
  auto remove_if_stale = [&](const char* name) {
    const pid_t writer = WriterOf(name, base);
    if (writer != 0 && !Running(writer)) unlink((directory + "/" + name).c_str());
  };
  if (names != nullptr) {
    for (const std::string& name : *names) remove_if_stale(name.c_str());
    return;
  }
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(directory.c_str()), closedir);
  if (!dir) return;
  while (const dirent* entry = readdir(dir.get())) remove_if_stale(entry->d_name);
}

bool OpenFileHolds(int fd, const struct stat& info, std::string_view bytes) {
  if (!S_ISREG(info.st_mode) || static_cast<std::size_t>(info.st_size) != bytes.size()) {
    return false;
  }
  // Read into a string one byte longer than `bytes`, so a file that grew meanwhile is not taken
  // for the same. A regular file's read that gives less than asked has met the end; on anything
  // else the answer is "not the same", and the caller then writes or locks as it would anyway.
  std::string held(bytes.size() + 1, '\0');
  std::size_t filled = 0;
  while (filled < held.size()) {
    const std::size_t want = held.size() - filled;
    const ssize_t got = read(fd, held.data() + filled, want);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    filled += static_cast<std::size_t>(got);
    if (static_cast<std::size_t>(got) < want) break;
  }
  held.resize(filled);
  return held == bytes;
}

bool HasNewFiles(const std::string& target, const std::vector<std::string>& names) {
  const std::string base(LastComponent(target));
  return std::any_of(names.begin(), names.end(),
                     [&base](const std::string& name) { return WriterOf(name, base) != 0; });
}

std::optional<ReplaceFailure> ReplaceAtomically(const std::string& target, std::string_view bytes,
                                                std::optional<mode_t> mode, bool keep_same,
                                                const std::vector<std::string>* names) {
  RemoveStaleNewFiles(target, names);
  if (keep_same && HoldsExactly(target, bytes)) return std::nullopt;
  NewFile file(target, mode.value_or(0666));
  if (int error = file.open_error()) return ReplaceFailure{"create a file beside", error};
  if (mode) {
    if (int error = file.SetMode(*mode)) return ReplaceFailure{"write", error};
  }
  if (int error = file.Write(bytes)) return ReplaceFailure{"write", error};
  if (int error = file.Finish()) return ReplaceFailure{"write", error};
  if (int error = file.RenameOver(target)) return ReplaceFailure{"replace", error};
  // The rename reaches the disk with the directory; a failure here loses nothing.
  const int directory = open(DirectoryOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory >= 0) {
    fsync(directory);
    close(directory);
  }
  return std::nullopt;
}

}  // namespace brellix
