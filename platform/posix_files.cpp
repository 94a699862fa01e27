#include "platform/posix_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "platform/atomic_replace.h"
#include "platform/case_insensitive_path.h"
#include "platform/door_dir_file.h"
#include "platform/door_dir_lock.h"
#include "platform/path_parts.h"
#include "platform/program_end.h"

namespace brellix {
namespace {

std::string Reason(int error) { return std::strerror(error); }

// The file `path` names, its spelling found ignoring case; one file in two spellings is refused
// rather than each program taking another of them.
std::string ResolveRefusingTwoSpellings(const std::string& path, DirectoryListing& listing) {
  Spellings spellings = ResolveWithOtherSpelling(path, listing);
  if (spellings.other.empty()) return std::move(spellings.resolved);
  FailRunTime(path, "both " + std::string(LastComponent(spellings.resolved)) + " and " +
                        spellings.other +
                        " exist, one file in two spellings: remove the one that is not meant");
}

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

constexpr auto kLockPatience = std::chrono::milliseconds(1000);

}  // namespace

std::unique_ptr<ByteReader> PosixFiles::OpenRead(const std::string& path) {
  // The door directory's opener, following links (a drop file may be anywhere the SysOp points):
  // what is not a regular file is refused without being opened.
  const std::string resolved = ResolveRefusingTwoSpellings(path, listing_);
  DoorDirResult result;
  const int fd = OpenDoorDirFile(resolved, {.links = DoorDirRules::kAnyLink}, result);
  if (fd < 0) {
    FailRunTime(path, result.problem == DoorDirResult::kMissing  ? Reason(ENOENT)
                      : result.problem == DoorDirResult::kSystem ? Reason(result.error)
                                                                 : ProblemText(result));
  }
  return std::make_unique<DescriptorReader>(fd, path);
}

void PosixFiles::Replace(const std::string& path, std::string_view bytes) {
  const std::string target = ResolveRefusingTwoSpellings(path, listing_);
  struct stat old;
  bool exists = lstat(target.c_str(), &old) == 0;
  if (!exists && errno != ENOENT) FailRunTime(path, Reason(errno));
  if (exists && S_ISLNK(old.st_mode)) {
    // A link is replaced as a link: what it names is looked at (so a link to a device or a loop
    // is refused as before) but never written, whoever runs this.
    struct stat named;
    if (stat(target.c_str(), &named) == 0) {
      if (S_ISDIR(named.st_mode)) FailRunTime(path, "is a directory");
      if (!S_ISREG(named.st_mode)) FailRunTime(path, "not a regular file");
    } else if (errno != ENOENT) {
      FailRunTime(path, Reason(errno));  // A loop of links, or one that cannot be followed.
    }
    exists = false;  // The new file takes the link's place, with a new file's mode.
  }
  if (exists && S_ISDIR(old.st_mode)) FailRunTime(path, "is a directory");
  if (exists && !S_ISREG(old.st_mode)) FailRunTime(path, "not a regular file");
  if (exists && (old.st_mode & 0222) == 0) FailRunTime(path, "read-only file");

  std::optional<mode_t> mode;
  if (exists) mode = old.st_mode & 07777;
  // The listing serves the replacement's look for new files left by killed writers; what the
  // replacement changes in the directory is read anew next time.
  const std::vector<std::string>* names = listing_.Names(DirectoryOf(target));
  const auto failure = ReplaceAtomically(target, bytes, mode, same_ == kKeepSameContent, names);
  listing_.Forget();
  if (failure) {
    FailRunTime(path, Reason(failure->error));
  }
}

std::unique_ptr<FileLock> PosixFiles::LockForUpdate(const std::string& path) {
  bool busy = false;
  auto lock = LockDoorDirectory(DirectoryOf(path), kLockPatience, busy);
  if (busy) FailRunTime(path, "locked by another program for over a second");
  return lock;
}

}  // namespace brellix
