#include "platform/input_at_start.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace brellix {
namespace {

TEST(LookAtInputTest, TellsNobodyThereFromALineNotTypedOnYet) {
  const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
  EXPECT_EQ(LookAtInput(null), InputAtStart::kDevNull);
  close(null);

  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  EXPECT_EQ(LookAtInput(pipe_ends[0]), InputAtStart::kLive);  // the writer may yet write
  ASSERT_EQ(write(pipe_ends[1], "x", 1), 1);
  EXPECT_EQ(LookAtInput(pipe_ends[0]), InputAtStart::kLive);  // a byte waits
  char byte;
  ASSERT_EQ(read(pipe_ends[0], &byte, 1), 1);
  close(pipe_ends[1]);
  EXPECT_EQ(LookAtInput(pipe_ends[0]), InputAtStart::kAtEnd);  // the writer is gone
  close(pipe_ends[0]);
}

}  // namespace
}  // namespace brellix
