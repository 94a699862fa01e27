// Files on this machine's file system, found the way the PC found them (see files.h).
//
// OpenRead gives a stream that reads the file in small pieces as it is consumed, so a reader that
// wants only the first items never reads the rest; the descriptor closes with the stream. A read
// error while streaming ends the program through FailRunTime (the stream's badbit exception is
// set, so the failure is not mistaken for the end of the file).
//
// Replace writes a new hidden file beside the target, checks every write, flushes it to the disk,
// and renames it over the target: the target is never empty or half written, and on any failure
// the new file is removed and the old one left as it was. The new file keeps the permission bits
// of the one it replaces. A file without any write bit carries the PC's read-only attribute and
// is refused with "read-only file" even for root, whom the permission check alone would let
// through. A symbolic link is followed: the file it names is replaced and the link stays.
#pragma once

#include <istream>
#include <memory>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace brellix {

class PosixFiles : public Files {
 public:
  std::unique_ptr<std::istream> OpenRead(const std::string& path) override;
  void Replace(const std::string& path, std::string_view bytes) override;
};

}  // namespace brellix
