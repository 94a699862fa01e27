#include "platform/posix_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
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

bool SameFileUnchanged(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// Reads an open descriptor a piece at a time and closes it when the reader goes. A file that
// its first piece holds whole is noted in `whole` (the door's small files always are).
class DescriptorReader : public ByteReader {
 public:
  DescriptorReader(int fd, std::string path, std::string resolved, const struct stat& info,
                   std::shared_ptr<std::vector<PosixFiles::WholeRead>> whole)
      : ByteReader(buffer_),
        fd_(fd),
        path_(std::move(path)),
        resolved_(std::move(resolved)),
        info_(info),
        whole_(std::move(whole)) {}
  ~DescriptorReader() override { close(fd_); }

 private:
  std::size_t Refill(char* to, std::size_t room) override {
    for (;;) {
      const ssize_t got = read(fd_, to, room);
      if (got >= 0 && first_) {
        first_ = false;
        // The size the open saw, read in full with room to spare: the whole file as it was then.
        if (static_cast<std::size_t>(got) < room && got == info_.st_size) {
          std::erase_if(*whole_, [this](const auto& read) { return read.path == resolved_; });
          whole_->push_back({resolved_, info_, std::string(to, static_cast<std::size_t>(got))});
        }
      }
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
  std::string resolved_;
  struct stat info_;
  std::shared_ptr<std::vector<PosixFiles::WholeRead>> whole_;
  bool first_ = true;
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
  return std::make_unique<DescriptorReader>(fd, path, resolved, result.info, whole_reads_);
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
  const auto read = std::find_if(whole_reads_->begin(), whole_reads_->end(),
                                 [&target](const WholeRead& seen) { return seen.path == target; });
  if (same_ == kKeepSameContent && exists && read != whole_reads_->end() &&
      SameFileUnchanged(old, read->info) && read->bytes == bytes) {
    // The file this program read whole is there unchanged and holds the bytes already: it is
    // left as it is without reading it again (the look for killed writers' files still runs).
    RemoveStaleNewFiles(target, names);
    listing_.Forget();
    return;
  }
  const auto failure = ReplaceAtomically(target, bytes, mode, same_ == kKeepSameContent, names);
  listing_.Forget();
  if (failure) {
    FailRunTime(path, Reason(failure->error));
  }
}

bool PosixFiles::HoldsAlready(const std::string& path, std::string_view bytes) {
  if (same_ != kKeepSameContent) return false;
  const Spellings spellings = ResolveWithOtherSpelling(path, listing_);
  if (!spellings.other.empty()) return false;
  const std::vector<std::string>* names = listing_.Names(DirectoryOf(spellings.resolved));
  if (names == nullptr || HasNewFiles(spellings.resolved, *names)) return false;
  DoorDirResult result;
  const int fd = OpenDoorDirFile(spellings.resolved, {.links = DoorDirRules::kNoLink}, result);
  if (fd < 0) return false;
  // What Replace leaves as it is: a file it may write (a read-only one is refused) that holds
  // the bytes, as its own look finds them.
  const bool holds = (result.info.st_mode & 0222) != 0 && OpenFileHolds(fd, result.info, bytes);
  close(fd);
  return holds;
}

std::unique_ptr<FileLock> PosixFiles::LockForUpdate(const std::string& path) {
  bool busy = false;
  auto lock = LockDoorDirectory(DirectoryOf(path), kLockPatience, busy);
  if (busy) FailRunTime(path, "locked by another program for over a second");
  return lock;
}

}  // namespace brellix
