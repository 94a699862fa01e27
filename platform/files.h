// Files by name, as the PC's file system saw them: names match without regard to letter case.
//
// A path is resolved component by component against what exists ("page.dat" finds PAGE.DAT,
// "bbs/Door.Sys" finds BBS/DOOR.SYS); a component with no match is used as written. Every
// failure ends the program through FailRunTime naming the path and the reason; nothing here
// returns an error code. Replace never leaves the target empty or half written: it writes a new
// file beside it and renames it over the old one, which stays as it was on any failure.
// LockForUpdate makes a read of a file and its replacement one step against the other programs
// that take the same lock (the door and the page switches, on several nodes at once).
// HoldsAlready lets a reader go without the lock: a file that already holds what its replacement
// would write is left as it is, so a read that finds it so writes nothing that could undo another
// program's replacement, made before or after it.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/byte_reader.h"

namespace brellix {

// Held while it lives; see Files::LockForUpdate.
class FileLock {
 public:
  virtual ~FileLock() = default;
};

class Files {
 public:
  virtual ~Files() = default;

  // Opens `path` for reading. A missing file, a directory or an unreadable file fails.
  virtual std::unique_ptr<ByteReader> OpenRead(const std::string& path) = 0;

  // Replaces the file at `path` (whatever the letter case of the existing one) with `bytes`.
  virtual void Replace(const std::string& path, std::string_view bytes) = 0;

  // Takes the lock under which `path` is read and replaced, until the returned object goes. A
  // lock that cannot be had within a second fails. A platform with nothing to lock against (one
  // program at a time) gives nullptr, as this default does.
  virtual std::unique_ptr<FileLock> LockForUpdate(const std::string& /*path*/) { return nullptr; }

  // True when `path` holds exactly `bytes` and Replace with them would leave it as it is, with no
  // other program's replacement of it under way; looked at without the lock. False whenever
  // anything else is so (the locked read and replacement then say what), and always in this
  // default, which cannot tell without the lock.
  virtual bool HoldsAlready(const std::string& /*path*/, std::string_view /*bytes*/) {
    return false;
  }
};

}  // namespace brellix
