// Replacing a file whole: the one writer behind PAGE.DAT and the files the tune tools make.
//
// ReplaceAtomically makes a new file beside `target` with `mode` from its first byte (never more
// open and then narrowed: a file only its owner may read is never readable by others, not even
// empty), writes `bytes` to it checking every write, flushes it to the disk, renames it over
// `target` and then flushes the directory, so that the rename itself survives a power cut. The
// target is never empty or half written: on any failure the new file is removed and the target (if
// there was one) stays as it was. Without a `mode`, the new file has the mode a new file gets (0666
// less the umask).
//
// The new file is named ".NAME.PID.N.new" (NAME the target's own name, PID the writer's process
// id), so a writer that was killed half way leaves a name that says what it is; before making
// its own (and also when `keep_same` finds nothing to write), every writer removes such files of
// the same target whose writer no longer runs.
//
// With `keep_same`, a regular file at `target` that already holds exactly `bytes` is left alone:
// nothing is written, flushed or renamed, and its permission bits are not touched.
//
// `names`, when given, are the entries of the target's directory as the caller has just read
// them (directory_listing.h), looked through for such files instead of reading the directory.
//
// `target` is used as given: no letter-case lookup, no link resolution (a link at `target` is
// replaced by the new file, and what it names is never opened, read or written). Returns nullopt on
// success, or the step that failed and its errno.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brellix {

struct ReplaceFailure {
  // What could not be done, as a verb phrase: "create a file beside", "write", "replace".
  const char* step;
  int error;
};

std::optional<ReplaceFailure> ReplaceAtomically(const std::string& target, std::string_view bytes,
                                                std::optional<mode_t> mode, bool keep_same = false,
                                                const std::vector<std::string>* names = nullptr);

// Removes the new files of `target` left by writers that no longer run (see above), looked for
// among `names` when given.
void RemoveStaleNewFiles(const std::string& target,
                         const std::vector<std::string>* names = nullptr);

// Whether the open file `fd` (`info` its fstat) is a regular file that holds exactly `bytes`,
// read from its offset on: as `keep_same` looks before it leaves a target alone.
bool OpenFileHolds(int fd, const struct stat& info, std::string_view bytes);

// Whether `names` (the entries of the directory of `target`) hold a new file of `target`: a
// writer at work, or one killed half way, whoever it was.
bool HasNewFiles(const std::string& target, const std::vector<std::string>& names);

}  // namespace brellix
