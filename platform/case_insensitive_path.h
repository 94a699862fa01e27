// Paths looked up the way the PC's file system matched names: without regard to letter case.
//
// ResolveCaseInsensitive walks `path` component by component. A component that exists as
// written is kept; otherwise its upper-case spelling when that exists (the PC's own names are
// upper case, so a door asking for "page.dat" finds PAGE.DAT without reading the directory);
// otherwise the first directory entry that equals it ignoring ASCII letter case takes its
// place; a component with no match is kept as written, and so is everything
// after it. The result names the existing file when there is one, and otherwise the path a new
// file would get. It never creates, opens or changes anything.
//
// OtherSpelling gives another entry of the directory of `resolved` whose name equals the last
// component of `resolved` ignoring ASCII letter case but not exactly ("page.dat" beside
// PAGE.DAT), or "" when there is none: one file of the PC in two spellings, which programs that
// each take another would read and write apart. It only reads the directory.
//
// ResolveWithOtherSpelling gives both answers for `path` (the other spelling of what it
// resolves to) from the DirectoryListing of the last component's directory, so a program that
// looks up several names of one directory reads it once and a name needs no lookups of its own
// spellings; where that directory cannot be listed, or the last component is empty, "." or "..",
// it looks as the two above do.
#pragma once

#include <string>

#include "platform/directory_listing.h"

namespace brellix {

std::string ResolveCaseInsensitive(const std::string& path);
std::string OtherSpelling(const std::string& resolved);

struct Spellings {
  std::string resolved;  // as ResolveCaseInsensitive(path)
  std::string other;     // as OtherSpelling(resolved)
};
Spellings ResolveWithOtherSpelling(const std::string& path, DirectoryListing& listing);

}  // namespace brellix
