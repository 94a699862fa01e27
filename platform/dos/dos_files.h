// Files through DOS (INT 21h): the door's three small files and the PAGE.DAT rewrite.
//
// DOS matches names without regard to letter case itself, so paths are passed as they stand.
// OpenRead opens the file for reading (a missing file, a missing folder, a directory or a file
// DOS refuses fails) and gives a reader that reads it 128 bytes at a time as it is consumed;
// the file is closed with the reader. A read error ends the program through FailRunTime.
// PAGE.DAT, the one file Replace is used on, is read from PAGE.BAK when it is missing and the BAK
// is there: a Replace cut short by a power failure left it so. Any other missing file is missing:
// a CONFIG.BAK or DOOR.BAK beside it is someone's old copy and never read.
//
// Replace refuses a target with the read-only attribute ("read-only file") and a directory in
// its place ("is a directory") and a disk without room for the bytes ("disk full", checked
// first, as not every DOS reports a full disk through a short write); otherwise it writes the bytes
// to a new file beside the target (same name, extension $$$), checks every write (a full disk gives
// "disk full"), closes it, renames the old file to its BAK (removing an older BAK first), renames
// the new one into its place with the old file's attributes, and only then removes the BAK. DOS
// has no rename over an existing file, so at every moment one of the old file (as itself or as
// its BAK) and the new one has the name a reader finds; neither is ever empty or half written.
// On any failure the new file is removed and the old one is left as it was.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace brellix {

class DosFiles : public Files {
 public:
  std::unique_ptr<ByteReader> OpenRead(const std::string& path) override;
  void Replace(const std::string& path, std::string_view bytes) override;
};

// The words for a DOS error code, as the failure line shows them.
const char* DosErrorText(unsigned code);

}  // namespace brellix
