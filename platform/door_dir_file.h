// The one way every program opens a file of the door directory. Another local account may be
// able to write the directory, so what stands at a name is outside input: a link planted there
// is not followed (unless the rules allow a link the trusted accounts made), nothing waits on a
// FIFO or acts on a device (the name is opened without blocking, or looked at first, and only a
// regular file is used), reads stop at a limit, and a file that directs a program is checked as
// OpenSSH's StrictModes checks a user's files.
//
// The trusted accounts of a directory are this program's own (effective) account, root and the
// directory's owner (the door's account). A directing file (calldoor.conf, the tune programs the
// web console renders) must be owned by one of them and writable by nobody else (no group or
// others' write bit); a record file (the log, the history) must be owned by one of them, so lines
// are never appended to a file another account keeps and reads.
//
// OpenDoorDirFile gives the open descriptor (close-on-exec, blocking again once it is known to be
// a regular file; the caller's to close), or -1 with `result` saying why; `result.info` holds what
// was found at the name where it was looked at. It never creates anything but the record file an
// append may make (new, never through a link, with exactly RecordFileMode's bits).
// ReadDoorDirFile reads the whole file, at most `limit` bytes (a longer one is refused, never
// read on). TrustRefusal gives the one line shown for a file refused for its owner or mode,
// naming the file, its owner and mode and the command that mends it.
//
// OpenForAppend, AppendLine and ReadSmallFile are the door's shorthands: a record file opened
// for appending (-1 with errno ELOOP for a link, EINVAL for anything but a regular file, EPERM
// for another account's file), one line appended with one write (lines of several doors never
// mix; a file that cannot be written loses the line and nothing else happens), and a small file
// of any owner read without following a link (nullopt with `missing` when there is none, or with
// `reason`). ReadInPieces reads a file of any length the same way, handing it to `piece` one read
// at a time (at most 64 KiB each) so nothing holds the whole file, until the end or until `piece`
// gives false: false with `missing` or `reason` set as for ReadSmallFile (a read that fails midway
// has handed over what came before it). What `piece` throws closes the file and passes on.
//
// AppendWhole appends `record` to the record file `path` (made with RecordFileMode when
// missing; refused when it is a link, not a regular file, has other names or is another
// account's) with one write: true when the whole record is there. A write cut short (a full
// disk) is taken back, so the file never keeps part of a record.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace brellix {

struct DoorDirRules {
  enum Access { kRead, kAppend } access = kRead;
  // kNoLink: a link at the name is refused. kTrustedLink: a link owned by a trusted account is
  // followed (the links brellix-setup makes to the installed programs). kAnyLink: followed
  // whoever made it (files the door is pointed at, such as a drop file elsewhere).
  enum Links { kNoLink, kTrustedLink, kAnyLink } links = kNoLink;
  // kAnyOwner: anyone's file. kRecord: owned by a trusted account. kDirecting: owned by a
  // trusted account and writable by nobody else.
  enum Trust { kAnyOwner, kRecord, kDirecting } trust = kAnyOwner;
  // Refuse a file with other names (a hard link to another account's file in the directory).
  bool one_name = false;
  // With kAppend: make the file when it is missing.
  bool create = true;
};

struct DoorDirResult {
  enum Problem {
    kNone,
    kMissing,
    kLink,
    kDirectory,
    kNotRegular,
    kHardLinked,
    kUntrustedOwner,
    kWritableByOthers,
    kTooLong,
    kSystem,  // `error` holds the errno
  } problem = kNone;
  int error = 0;
  struct stat info = {};
  uid_t directory_owner = 0;  // looked up only under rules that check an owner
};

int OpenDoorDirFile(const std::string& path, const DoorDirRules& rules, DoorDirResult& result);
std::optional<std::string> ReadDoorDirFile(const std::string& path, std::size_t limit,
                                           const DoorDirRules& rules, DoorDirResult& result);

// Whether `owner` is trusted for files of a directory owned by `directory_owner`.
bool TrustedOwner(uid_t owner, uid_t directory_owner);
// The owner of the directory that holds `path` (this account's own id when it cannot be seen).
uid_t DirectoryOwnerOf(const std::string& path);
// The mode a record file gets when it is made in the directory that holds `path`: 0640 when the
// directory's group is one of this account's groups and may enter the directory, else 0600.
mode_t RecordFileMode(const std::string& path);

// The reason in a few words ("is a symbolic link", "not a regular file", ...), for any problem.
std::string ProblemText(const DoorDirResult& result);
// "PATH: owned by NAME with mode 0664, ...; mend it with: COMMAND", for kUntrustedOwner and
// kWritableByOthers (ProblemText's words for the others).
std::string TrustRefusal(const std::string& path, const DoorDirResult& result);

int OpenForAppend(const std::string& path);
void AppendLine(const std::string& path, std::string_view line);
bool AppendWhole(const std::string& path, std::string_view record);
// Writes `line` to the open `fd` with one write (retried only when a signal interrupts it) and
// closes `fd`; what cannot be written is lost.
void WriteLineAndClose(int fd, std::string_view line);

std::optional<std::string> ReadSmallFile(const std::string& path, std::size_t limit, bool& missing,
                                         std::string& reason);
bool ReadInPieces(const std::string& path, const std::function<bool(std::string_view)>& piece,
                  bool& missing, std::string& reason);

}  // namespace brellix
