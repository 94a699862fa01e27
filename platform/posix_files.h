// Files on this machine's file system, found the way the PC found them (see files.h).
//
// OpenRead gives a reader (byte_reader.h) that reads the file in small pieces as it is consumed,
// so a reader that wants only the first items never reads the rest; the descriptor closes with
// the reader. A read error while reading ends the program through FailRunTime, so it is never
// mistaken for the end of the file. Only a regular file (or a link to
// one) is read: a FIFO, a terminal or another device fails with "not a regular file" without
// being opened, since a FIFO or a terminal can keep a reader waiting for ever and opening a
// serial device raises its modem lines; a directory fails with "is a directory".
//
// Replace writes the new file through ReplaceAtomically (atomic_replace.h): the target is never
// empty or half written, and on any failure the new file is removed and the old one left as it
// was; new files left by a killed writer are removed by the next one. The new file keeps the
// permission bits of the one it replaces. A file without any write bit carries the PC's
// read-only attribute and is refused with "read-only file" even for root, whom the permission
// check alone would let through. A symbolic link is never written through: the link itself is
// replaced by the new file (with a new file's mode) and what it named stays as it was, so a link
// planted by another account cannot make root or the door's account write a file of theirs; a
// link to a directory, a device or a FIFO, and a loop of links, are refused as they would be
// without the link. With kKeepSameContent (the default), a file that already holds exactly the
// new bytes is left untouched (after the same checks, so a read-only file is still refused);
// kAlwaysRewrite writes it anew all the same. A file this object read whole and finds unchanged
// since (same inode, size, modification and change times, no link in its place) is compared
// with what was read rather than read again.
//
// The names of a directory are read once and kept while it stays unchanged (directory_listing.h),
// so the lookups of several files of one directory (each name's spellings, another spelling
// beside it) read the directory once.
//
// HoldsAlready looks without the lock: true when the one spelling of `path` is a regular file
// (not a link) with a write bit that holds exactly `bytes`, with no new file of it beside it (a
// writer at work, or one killed half way, whose file a replacement under the lock removes), and
// not with kAlwaysRewrite; false when anything else is so, or cannot be looked at. It opens the
// file as OpenRead does, without following a link.
//
// LockForUpdate takes the door directory's lock (door_dir_lock.h) in the directory that holds
// `path`: a replacement gives the file a new inode, so a lock on the file itself would not hold
// against the next writer. It tries for one second, then fails with "locked by another program
// for over a second"; an end signal ends the wait at once. Where there is nothing to lock with
// (a directory this account cannot write, a file system without flock) it goes on without one:
// the replacement itself is still whole.
#pragma once

#include <sys/stat.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/directory_listing.h"
#include "platform/files.h"

namespace brellix {

class PosixFiles : public Files {
 public:
  enum SameContent { kKeepSameContent, kAlwaysRewrite };

  explicit PosixFiles(SameContent same = kKeepSameContent) : same_(same) {}

  std::unique_ptr<ByteReader> OpenRead(const std::string& path) override;
  void Replace(const std::string& path, std::string_view bytes) override;
  std::unique_ptr<FileLock> LockForUpdate(const std::string& path) override;
  bool HoldsAlready(const std::string& path, std::string_view bytes) override;

  // A file a reader of this object read whole: the name it was found at, what fstat said of it
  // when it was opened, and its bytes.
  struct WholeRead {
    std::string path;
    struct stat info = {};
    std::string bytes;
  };

 private:
  SameContent same_;
  DirectoryListing listing_;
  // The latest whole read of each file (the door reads a handful), shared with the readers.
  std::shared_ptr<std::vector<WholeRead>> whole_reads_ = std::make_shared<std::vector<WholeRead>>();
};

}  // namespace brellix
