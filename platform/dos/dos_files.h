// Files through DOS (INT 21h): the door's three small files and the PAGE.DAT rewrite.
//
// DOS matches names without regard to letter case itself, so paths are passed as they stand.
// OpenRead opens the file for reading (a missing file, a missing folder, a directory or a file
// DOS refuses fails) and gives a stream that reads it 128 bytes at a time as it is consumed;
// the file is closed with the stream. A read error ends the program through FailRunTime.
//
// Replace refuses a target with the read-only attribute ("read-only file") and a directory in
// its place ("is a directory") and a disk without room for the bytes ("disk full", checked
// first, as not every DOS reports a full disk through a short write); otherwise it writes the bytes
// to a new file beside the target (same name, extension $$$), checks every write (a full disk gives
// "disk full"), closes it, deletes the old file and renames the new one into its place with the old
// file's attributes. On any failure before the delete the new file is removed and the old one is
// left as it was. DOS has no rename over an existing file, so the old file is gone for the moment
// between the delete and the rename; it is never left empty or half written.
#pragma once

#include <istream>
#include <memory>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace brellix {

class DosFiles : public Files {
 public:
  std::unique_ptr<std::istream> OpenRead(const std::string& path) override;
  void Replace(const std::string& path, std::string_view bytes) override;
};

// The words for a DOS error code, as the failure line shows them.
const char* DosErrorText(unsigned code);

}  // namespace brellix
