// Paths looked up the way the PC's file system matched names: without regard to letter case.
//
// ResolveCaseInsensitive walks `path` component by component. A component that exists as
// written is kept; otherwise the first directory entry that equals it ignoring ASCII letter
// case takes its place; a component with no match is kept as written, and so is everything
// after it. The result names the existing file when there is one, and otherwise the path a new
// file would get. It never creates, opens or changes anything.
#pragma once

#include <string>

namespace brellix {

std::string ResolveCaseInsensitive(const std::string& path);

}  // namespace brellix
