// Files by name, as the PC's file system saw them: names match without regard to letter case.
//
// A path is resolved component by component against what exists ("page.dat" finds PAGE.DAT,
// "bbs/Door.Sys" finds BBS/DOOR.SYS); a component with no match is used as written. Every
// failure ends the program through FailRunTime naming the path and the reason; nothing here
// returns an error code. Replace never leaves the target empty or half written: it writes a new
// file beside it and renames it over the old one, which stays as it was on any failure.
#pragma once

#include <istream>
#include <memory>
#include <string>
#include <string_view>

namespace brellix {

class Files {
 public:
  virtual ~Files() = default;

  // Opens `path` for reading. A missing file, a directory or an unreadable file fails.
  virtual std::unique_ptr<std::istream> OpenRead(const std::string& path) = 0;

  // Replaces the file at `path` (whatever the letter case of the existing one) with `bytes`.
  virtual void Replace(const std::string& path, std::string_view bytes) = 0;
};

}  // namespace brellix
