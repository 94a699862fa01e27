/*
 * Opens files by name in a directory other accounts may write, and reads or appends to them.
 * OpenDoorDirFile is the gate: it looks at the name where links are followed, opens without
 * blocking, then judges the descriptor itself before handing it out. A refusal goes through Fail
 * into a DoorDirResult, which ProblemText and TrustRefusal turn into words. The readers share
 * ReadOpenedInPieces and differ in how they gather the bytes; the appenders open under the kRecord
 * rule and put their data in with a single write.
 */
#include "platform/door_dir_file.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/path_parts.h"

namespace brellix {
namespace {

// Falls back to the number, as in "uid 1234", when the account is unknown or its entry does not
// fit the buffer, so a message can still name an owner.
std::string AccountName(uid_t uid) {
  std::vector<char> buffer(4096);
  passwd entry;
  passwd* found = nullptr;
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
    return found->pw_name;
  }
  return "uid " + std::to_string(uid);
}

// The mask drops the file type bits: 0100664 gives "0664", and a set-group-id directory of 02770
// gives "2770".
std::string ModeText(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

bool InOwnGroups(gid_t gid) {
  // Asked separately because getgroups need not include the effective group.
  if (gid == getegid()) return true;
  const int count = getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  // A failure here gives -1, so the loop does not run and the answer is no.
  const int got = getgroups(count, groups.data());
  for (int i = 0; i < got; ++i) {
    if (groups[static_cast<std::size_t>(i)] == gid) return true;
  }
  return false;
}

// Gives -1 so an opener can return it directly. Only the problem and error change; info and
// directory_owner stay for the message.
int Fail(DoorDirResult& result, DoorDirResult::Problem problem, int error = 0) {
  result.problem = problem;
  result.error = error;
  return -1;
}

// What the kind of file at the name refuses it for, if anything.
DoorDirResult::Problem KindProblem(const struct stat& info) {
  if (S_ISDIR(info.st_mode)) return DoorDirResult::kDirectory;
  if (!S_ISREG(info.st_mode)) return DoorDirResult::kNotRegular;
  return DoorDirResult::kNone;
}

}  // namespace

bool TrustedOwner(uid_t owner, uid_t directory_owner) {
  return owner == 0 || owner == geteuid() || owner == directory_owner;
}

uid_t DirectoryOwnerOf(const std::string& path) {
  struct stat info;
  // Falling back to this account widens nothing, since TrustedOwner accepts it anyway.
  if (stat(DirectoryOf(path).c_str(), &info) != 0) return geteuid();
  return info.st_uid;
}

// The group's read bit needs both conditions: a directory of 0750 in one of our groups gives 0640,
// while 0700, or 0750 in a foreign group, gives 0600. A directory that cannot be examined gets the
// stricter mode.
mode_t RecordFileMode(const std::string& path) {
  struct stat info;
  if (stat(DirectoryOf(path).c_str(), &info) != 0) return 0600;
  return (info.st_mode & S_IXGRP) && InOwnGroups(info.st_gid) ? 0640 : 0600;
}

int OpenDoorDirFile(const std::string& path, const DoorDirRules& rules, DoorDirResult& result) {
  result = {};
  // The directory's owner only matters where an owner is checked.
  if (rules.trust != DoorDirRules::kAnyOwner || rules.links == DoorDirRules::kTrustedLink) {
    result.directory_owner = DirectoryOwnerOf(path);
  }
  // With O_NONBLOCK, opening a FIFO returns at once for reading and fails with ENXIO for writing
  // when nobody reads it. O_NOCTTY keeps a terminal at the name from becoming the controlling one.
  int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  flags |= rules.access == DoorDirRules::kAppend ? O_WRONLY | O_APPEND : O_RDONLY;
  if (rules.links == DoorDirRules::kNoLink) {
    // This covers the last part of the path only; links among the directories before it are still
    // followed.
    flags |= O_NOFOLLOW;
  } else {
    // Looked at before the open: opening a FIFO may wait, opening a device acts on it.
    struct stat named;
    // lstat judges the link itself, not its target. Keeping it in info lets TrustRefusal recognise
    // a link by its mode and word the line for one.
    if (rules.links == DoorDirRules::kTrustedLink && lstat(path.c_str(), &named) == 0 &&
        S_ISLNK(named.st_mode) && !TrustedOwner(named.st_uid, result.directory_owner)) {
      result.info = named;
      return Fail(result, DoorDirResult::kUntrustedOwner);
    }
    // A failure is not reported here, because the open below meets it too and supplies the errno.
    if (stat(path.c_str(), &named) == 0) {
      result.info = named;
      if (const auto problem = KindProblem(named); problem != DoorDirResult::kNone) {
        return Fail(result, problem);
      }
    }
  }
  int fd = -1;
  bool made = false;
  if (rules.access == DoorDirRules::kAppend && rules.create) {
    const mode_t mode = RecordFileMode(path);
    do {
      // O_EXCL fails on anything already at the name, even a dangling link, so success proves that
      // this call made the file.
      fd = open(path.c_str(), flags | O_CREAT | O_EXCL, mode);
    } while (fd < 0 && errno == EINTR);
    made = fd >= 0;
    if (made) fchmod(fd, mode);  // the umask may have taken the group's bit
  }
  // Runs when nothing was made, and without O_CREAT. An existing log can therefore still be opened
  // in a directory where this account may not create files.
  while (fd < 0) {
    fd = open(path.c_str(), flags);
    if (fd >= 0 || errno != EINTR) break;
  }
  if (fd < 0) {
    const int error = errno;
    if (error == ENOENT) return Fail(result, DoorDirResult::kMissing, error);
    // Where links are followed, ELOOP means a chain of links that does not resolve, and goes out
    // as kSystem.
    if (error == ELOOP && (flags & O_NOFOLLOW)) return Fail(result, DoorDirResult::kLink, error);
    if (error == ENXIO) return Fail(result, DoorDirResult::kNotRegular, error);  // a FIFO
    return Fail(result, DoorDirResult::kSystem, error);
  }
  // Every refusal after the open goes through here so the descriptor is not leaked. An errno
  // passed as argument is taken before close can change it.
  const auto refuse = [&](DoorDirResult::Problem problem, int error = 0) {
    close(fd);
    return Fail(result, problem, error);
  };
  // The name may have changed since it was looked at, so the checks that count are made on the
  // open file. This also replaces a link's details with those of its target, whose owner is judged
  // next.
  if (fstat(fd, &result.info) != 0) return refuse(DoorDirResult::kSystem, errno);
  if (const auto problem = KindProblem(result.info); problem != DoorDirResult::kNone) {
    return refuse(problem);
  }
  // Not equal to 1 also covers 0, a file whose name was removed after the open.
  if (rules.one_name && result.info.st_nlink != 1) return refuse(DoorDirResult::kHardLinked);
  // A file made by this call is exempt, as O_EXCL showed nobody else put it there. The owner is
  // checked before the mode, so a foreign file of mode 0666 reports kUntrustedOwner.
  if (rules.trust != DoorDirRules::kAnyOwner && !made &&
      !TrustedOwner(result.info.st_uid, result.directory_owner)) {
    return refuse(DoorDirResult::kUntrustedOwner);
  }
  if (rules.trust == DoorDirRules::kDirecting && (result.info.st_mode & (S_IWGRP | S_IWOTH))) {
    return refuse(DoorDirResult::kWritableByOthers);
  }
  // F_SETFL replaces the status flags, so O_APPEND has to be passed again: without it, writers
  // would overwrite each other's lines.
  fcntl(fd, F_SETFL, flags & (O_APPEND));  // a regular file: reads and writes block as usual
  return fd;
}

namespace {

// Reads the file opened with `rules` a piece at a time; false with `result` set on any failure.
bool ReadOpenedInPieces(const std::string& path, const DoorDirRules& rules,
                        const std::function<bool(std::string_view)>& piece, DoorDirResult& result) {
  const int fd = OpenDoorDirFile(path, rules, result);
  if (fd < 0) return false;
  std::vector<char> buffer(64 * 1024);
  try {
    for (;;) {
      const ssize_t got = read(fd, buffer.data(), buffer.size());
      if (got < 0 && errno == EINTR) continue;
      // Only records the problem; the next line leaves the loop, and the return value then turns
      // false.
      if (got < 0) Fail(result, DoorDirResult::kSystem, errno);
      if (got <= 0) break;
      // A piece that stops early is no failure: the problem stays kNone and the result is true.
      if (!piece(std::string_view(buffer.data(), static_cast<std::size_t>(got)))) break;
    }
  } catch (...) {
    close(fd);
    throw;
  }
  close(fd);
  return result.problem == DoorDirResult::kNone;
}

}  // namespace

std::optional<std::string> ReadDoorDirFile(const std::string& path, std::size_t limit,
                                           const DoorDirRules& rules, DoorDirResult& result) {
  std::string bytes;
  const bool read = ReadOpenedInPieces(
      path, rules,
      [&](std::string_view got) {
        // Keeps at most one byte past the limit, enough to tell too long from just fitting. With
        // limit 6, the 7 bytes of "node 3\n" are all kept, 7 exceeds 6, and reading stops. The
        // subtraction cannot go below zero because no further piece comes once the limit is
        // passed.
        bytes.append(got.substr(0, limit + 1 - bytes.size()));
        return bytes.size() <= limit;
      },
      result);
  if (!read) return std::nullopt;
  if (bytes.size() > limit) {
    // For kTooLong, error carries the limit, not an errno; ProblemText prints it as a byte count.
    Fail(result, DoorDirResult::kTooLong, static_cast<int>(limit));
    return std::nullopt;
  }
  return bytes;
}

std::string ProblemText(const DoorDirResult& result) {
  switch (result.problem) {
    case DoorDirResult::kNone:
      return "";
    case DoorDirResult::kMissing:
      return std::strerror(ENOENT);
    case DoorDirResult::kLink:
      return "is a symbolic link";
    case DoorDirResult::kDirectory:
      return "is a directory";
    case DoorDirResult::kNotRegular:
      return "not a regular file";
    case DoorDirResult::kHardLinked:
      return "has other names (a hard link)";
    case DoorDirResult::kUntrustedOwner:
      return "is owned by " + AccountName(result.info.st_uid) + ", another account";
    case DoorDirResult::kWritableByOthers:
      return "has mode " + ModeText(result.info.st_mode) + ": other accounts may change it";
    case DoorDirResult::kTooLong:
      return "longer than " + std::to_string(result.error) + " bytes";
    case DoorDirResult::kSystem:
      return std::strerror(result.error);
  }
  return "";
}

std::string TrustRefusal(const std::string& path, const DoorDirResult& result) {
  const std::string owner = AccountName(result.info.st_uid);
  const std::string head =
      path + ": owned by " + owner + " with mode " + ModeText(result.info.st_mode) + ", ";
  // The owner already passed by the time this problem is set, so chmod alone mends it.
  if (result.problem == DoorDirResult::kWritableByOthers) {
    return head + "so other accounts may change it: refused; mend it with: chmod go-w " + path;
  }
  // The command has -h so that chown changes the link and leaves its target alone.
  if (result.problem == DoorDirResult::kUntrustedOwner && S_ISLNK(result.info.st_mode)) {
    const std::string keeper = AccountName(result.directory_owner);
    return path + ": a symbolic link made by " + owner + ", not by root, " +
           AccountName(geteuid()) + " or the directory's owner " + keeper +
           ": refused; if it points where it should, mend it with: chown -h " + keeper + " " + path;
  }
  if (result.problem == DoorDirResult::kUntrustedOwner) {
    const std::string keeper = AccountName(result.directory_owner);
    std::string mend = "chown " + keeper + " " + path;
    // Changing the owner would not be enough for a file of mode 0666, which the kDirecting rule
    // would next refuse for its mode, so both commands are given.
    if (result.info.st_mode & (S_IWGRP | S_IWOTH)) mend += " && chmod go-w " + path;
    return head + "not by root, " + AccountName(geteuid()) + " or the directory's owner " + keeper +
           ": refused; if it is yours, mend it with: " + mend;
  }
  return path + ": " + ProblemText(result);
}

int OpenForAppend(const std::string& path) {
  DoorDirResult result;
  const int fd = OpenDoorDirFile(
      path, {.access = DoorDirRules::kAppend, .trust = DoorDirRules::kRecord}, result);
  if (fd < 0) {
    // Set as the last step, since closing a refused file may have changed errno.
    errno = result.problem == DoorDirResult::kLink             ? ELOOP
            : result.problem == DoorDirResult::kUntrustedOwner ? EPERM
            : result.problem == DoorDirResult::kSystem         ? result.error
                                                               : EINVAL;
  }
  return fd;
}

void AppendLine(const std::string& path, std::string_view line) {
  const int fd = OpenForAppend(path);
  // WriteLineAndClose takes over the descriptor, so nothing is closed here.
  if (fd >= 0) WriteLineAndClose(fd, line);
}

bool AppendWhole(const std::string& path, std::string_view record) {
  DoorDirResult result;
  const int fd = OpenDoorDirFile(
      path, {.access = DoorDirRules::kAppend, .trust = DoorDirRules::kRecord, .one_name = true},
      result);
  if (fd < 0) return false;
  ssize_t written;
  do {
    // An interrupted write reports EINTR only when nothing went in, so the retry cannot double the
    // record.
    written = write(fd, record.data(), record.size());
  } while (written < 0 && errno == EINTR);
  const bool whole = written == static_cast<ssize_t>(record.size());
  if (!whole && written > 0) {
    // The part that went in ends at the file's offset now: cut it off again.
    const off_t end = lseek(fd, 0, SEEK_CUR);
    // For example, if 40 of 100 bytes went onto a 1000-byte file, the offset is 1040 and the file
    // is cut back to 1000.
    if (end >= written && ftruncate(fd, end - written) != 0) {
      // Nothing more to do: the file keeps the part, and the caller hears it failed.
    }
  }
  close(fd);
  return whole;
}

// A short write is not continued: a second write could land after another program's line.
void WriteLineAndClose(int fd, std::string_view line) {
  ssize_t written;
  do {
    written = write(fd, line.data(), line.size());
  } while (written < 0 && errno == EINTR);
  close(fd);
}

namespace {

// The words the door's small-file readers always gave: the kernel's for a link, one for every
// other kind of file.
std::string ReadReason(const DoorDirResult& result) {
  return result.problem == DoorDirResult::kLink        ? std::strerror(ELOOP)
         : result.problem == DoorDirResult::kDirectory ? "not a regular file"
                                                       : ProblemText(result);
}

}  // namespace

std::optional<std::string> ReadSmallFile(const std::string& path, std::size_t limit, bool& missing,
                                         std::string& reason) {
  DoorDirResult result;
  // The empty rules mean reading, no link at the name, and any owner.
  auto bytes = ReadDoorDirFile(path, limit, {}, result);
  missing = result.problem == DoorDirResult::kMissing;
  if (bytes) return bytes;
  // Set for a missing file too; on success the caller's reason is left as it was.
  reason = ReadReason(result);
  return std::nullopt;
}

bool ReadInPieces(const std::string& path, const std::function<bool(std::string_view)>& piece,
                  bool& missing, std::string& reason) {
  reason.clear();
  DoorDirResult result;
  const bool read = ReadOpenedInPieces(path, {}, piece, result);
  missing = result.problem == DoorDirResult::kMissing;
  if (!read) reason = ReadReason(result);
  return read;
}

}  // namespace brellix
