/*
 * Splits a path at its last slash by text alone; both functions search from the end, so they agree
 * on where the cut falls.
 */
#include "platform/path_parts.h"

namespace brellix {

std::string DirectoryOf(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

// The result points into the caller's characters, so they must outlive it.
std::string_view LastComponent(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace brellix
