/*
 * Checks both halves of the split over one table, so each row ties a path's directory to its last
 * component, including paths with no slash, only a leading slash, a trailing slash or no text.
 */
#include "platform/path_parts.h"

#include <gtest/gtest.h>

namespace brellix {
namespace {

TEST(PathParts, SplitsAtTheLastSlash) {
  const struct {
    const char* path;
    const char* directory;
    const char* last;
  } cases[] = {
      {"PAGE.DAT", ".", "PAGE.DAT"},
      {"/PAGE.DAT", "/", "PAGE.DAT"},
      {"/srv/door/PAGE.DAT", "/srv/door", "PAGE.DAT"},
      {"door/nodes/line1.sys", "door/nodes", "line1.sys"},
      {"/srv/door/", "/srv/door", ""},
      {"", ".", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(DirectoryOf(c.path), c.directory);
    EXPECT_EQ(LastComponent(c.path), c.last);
  }
}

}  // namespace
}  // namespace brellix
