// The two halves of a path as the POSIX calls take them, worked out from the text alone.
//
// DirectoryOf gives the directory that holds the last component of `path`: "." when `path` has
// no slash, "/" when its only slash is the first byte, and otherwise everything before the last
// slash. LastComponent gives what follows the last slash (all of `path` when it has none; "" when
// it ends with a slash). Neither looks at the file system, resolves "..", a link or letter case,
// or folds repeated slashes.
#pragma once

#include <string>
#include <string_view>

namespace brellix {

std::string DirectoryOf(std::string_view path);
std::string_view LastComponent(std::string_view path);

}  // namespace brellix
