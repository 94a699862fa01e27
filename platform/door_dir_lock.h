// The door directory's lock: what the door, the page switches and the console's node choice
// take so that a read of PAGE.DAT and its replacement, or the choice of a node and the binding
// of its socket, are one step against the other programs of the same directory.
//
// LockDoorDirectory takes an exclusive flock on the lock file DIRECTORY/.calldoor.lock, not on
// the directory itself: a directory may be opened by any account that can read it, and an flock
// held on it by a stranger would stop every door, while the lock file can be opened only by the
// accounts that may write the directory. The file is made (never through a link, O_EXCL) with
// mode 0660 when the directory's group may write the directory and 0600 otherwise; root gives it
// to the directory's owner and group, so the door's account can open it after root's switch. It
// lives only while the lock is held: the holder removes it before letting go, and a program that
// got the lock on a file no longer at the name tries again, so the directory keeps no file of
// it between runs. Anything at the name that is not a regular file without bits for others
// (a link, a FIFO, a file others may open) is removed and made anew, never opened or followed.
//
// Returns the held lock (its destructor removes the file and lets go), or nullptr with `busy`
// false where there is nothing to lock with (the directory cannot be written, or its file system
// has no flock): the caller goes on without one, as a single program would. `busy` true means
// the lock was held elsewhere for all of `patience` (or the file could not be opened for all of
// it: another account's lock file of this moment). An end signal ends the wait at once (through
// ThrowIfEndSignal).
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "platform/files.h"

namespace brellix {

inline constexpr const char* kDoorDirLockName = ".calldoor.lock";

std::unique_ptr<FileLock> LockDoorDirectory(const std::string& directory,
                                            std::chrono::milliseconds patience, bool& busy);

}  // namespace brellix
