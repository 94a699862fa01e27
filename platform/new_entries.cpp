#include "platform/new_entries.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace brellix {
namespace {

// Writes all of `bytes` to `fd`: 0 or the errno.
int WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : EIO;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

// Opens the entry `name` of `dir` itself (no link followed) when this process made it: another
// account may have put its own entry there since, which is never touched. -1 with errno.
int OpenOwnEntry(int dir, const std::string& name, int flags) {
  const int fd = openat(dir, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat info = {};
  if (fstat(fd, &info) != 0 || info.st_uid != geteuid()) {
    close(fd);
    errno = EEXIST;
    return -1;
  }
  return fd;
}

}  // namespace

std::unique_ptr<NewEntries> NewEntries::Open(const std::string& path, bool make, int& error) {
  std::string name = path;
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  if (make) {
    const std::filesystem::path parent = std::filesystem::path(name).parent_path();
    std::error_code ignored;
    if (!parent.empty()) std::filesystem::create_directories(parent, ignored);
    if (mkdir(name.c_str(), 0777) != 0 && errno != EEXIST) {
      error = errno;
      return nullptr;
    }
  }
  const int fd = open(name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // O_DIRECTORY says ENOTDIR for a link too: a link is told apart.
    error = errno;
    struct stat info = {};
    if ((error == ENOTDIR || error == ELOOP) && lstat(name.c_str(), &info) == 0) {
      error = S_ISLNK(info.st_mode) ? ELOOP : ENOTDIR;
    }
    return nullptr;
  }
  error = 0;
  return std::unique_ptr<NewEntries>(new NewEntries(fd));
}

NewEntries::~NewEntries() { close(fd_); }

std::vector<std::string> NewEntries::Names() const {
  std::vector<std::string> names;
  const int fd = openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return names;
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    close(fd);
    return names;
  }
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  return names;
}

int NewEntries::MakeFile(const std::string& name, std::string_view bytes, mode_t mode,
                         std::optional<EntryOwner> owner) {
  // An unnamed file in the directory, named once it is whole and has its mode and owner.
  int fd = openat(fd_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd >= 0) {
    int failure = WriteAll(fd, bytes);
    if (failure == 0 && owner && fchown(fd, owner->uid, owner->gid) != 0) failure = errno;
    if (failure == 0 && fchmod(fd, mode) != 0) failure = errno;
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (failure == 0 && linkat(AT_FDCWD, self.c_str(), fd_, name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      failure = errno;
    }
    close(fd);
    // Without /proc the unnamed file cannot be named: made the other way below.
    if (failure != ENOENT) return failure;
  } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    return errno;
  }

  // A new file under its name, readable by this account alone until it is whole; removed again
  // when it cannot be finished (only while it is still this one).
  fd = openat(fd_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  int failure = WriteAll(fd, bytes);
  if (failure == 0 && owner && fchown(fd, owner->uid, owner->gid) != 0) failure = errno;
  if (failure == 0 && fchmod(fd, mode) != 0) failure = errno;
  if (failure != 0) {
    struct stat made = {};
    struct stat there = {};
    if (fstat(fd, &made) == 0 && fstatat(fd_, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
        made.st_ino == there.st_ino && made.st_dev == there.st_dev) {
      unlinkat(fd_, name.c_str(), 0);
    }
  }
  close(fd);
  return failure;
}

int NewEntries::MakeLink(const std::string& name, const std::string& target,
                         std::optional<EntryOwner> owner) {
  if (symlinkat(target.c_str(), fd_, name.c_str()) != 0) return errno;
  if (!owner) return 0;
  // The link itself, by descriptor, and only when it is still the one made here.
  const int fd = OpenOwnEntry(fd_, name, O_PATH);
  if (fd < 0) return errno;
  struct stat info = {};
  int failure = 0;
  if (fstat(fd, &info) != 0 || !S_ISLNK(info.st_mode)) {
    failure = EEXIST;
  } else if (fchownat(fd, "", owner->uid, owner->gid, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW) != 0) {
    failure = errno;
  }
  close(fd);
  return failure;
}

std::unique_ptr<NewEntries> NewEntries::MakeDirectory(const std::string& name,
                                                      std::optional<EntryOwner> owner, int& error) {
  if (mkdirat(fd_, name.c_str(), 0777) != 0) {
    error = errno;
    return nullptr;
  }
  const int fd = OpenOwnEntry(fd_, name, O_RDONLY | O_DIRECTORY);
  if (fd < 0) {
    error = errno;
    return nullptr;
  }
  std::unique_ptr<NewEntries> made(new NewEntries(fd));
  error = owner ? made->Own(*owner) : 0;
  return error == 0 ? std::move(made) : nullptr;
}

int NewEntries::Own(EntryOwner owner) { return fchown(fd_, owner.uid, owner.gid) == 0 ? 0 : errno; }

}  // namespace brellix
