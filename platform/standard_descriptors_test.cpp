#include "platform/standard_descriptors.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brellix {
namespace {

bool IsDevNull(int fd) {
  struct stat found, null;
  return fstat(fd, &found) == 0 && stat("/dev/null", &null) == 0 && found.st_rdev == null.st_rdev &&
         S_ISCHR(found.st_mode);
}

// Descriptors belong to the whole process, so each case runs in a child of its own.
TEST(StandardDescriptorsDeathTest, EachClosedOneIsNullAndTheNextDescriptorIsAboveThem) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int closed : {0, 1, 2}) {
    EXPECT_EXIT(
        {
          close(closed);
          OpenClosedStandardDescriptors();
          if (!IsDevNull(closed)) _exit(2);
          if ((fcntl(closed, F_GETFL) & O_ACCMODE) != O_RDWR) _exit(3);
          const int next = open("/dev/null", O_RDONLY);
          if (next <= 2) _exit(4);
          _exit(0);
        },
        testing::ExitedWithCode(0), "")
        << "descriptor " << closed;
  }
}

}  // namespace
}  // namespace brellix
