#include "platform/standard_error_aside.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace brellix {
namespace {

// Points this process's standard error at `fd` for one test, and back.
class StandardErrorOn {
 public:
  explicit StandardErrorOn(int fd) : saved_(dup(STDERR_FILENO)) { dup2(fd, STDERR_FILENO); }
  ~StandardErrorOn() {
    dup2(saved_, STDERR_FILENO);
    close(saved_);
  }

 private:
  int saved_;
};

std::string Drain(int fd) {
  fcntl(fd, F_SETFL, O_NONBLOCK);
  std::string text;
  char buffer[256];
  for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, got);
  return text;
}

// Standard error the SysOp reads gets the line, its control bytes shown as '?'; the same file
// as the caller's line gets nothing, however the door's descriptors point at it.
TEST(StandardErrorAside, KeepsStandardErrorOnlyWhenItIsNotTheCallersLine) {
  int sysop[2];
  int line[2];
  ASSERT_EQ(pipe(sysop), 0);
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, line), 0);
  const int line_copy = dup(line[0]);
  struct Case {
    const char* name;
    int standard_error;
    int line_fd;
    bool kept;
  } cases[] = {
      {"a pipe to the SysOp", sysop[1], line[0], true},
      {"the caller's socket", line[0], line[0], false},
      {"another descriptor of the caller's socket", line_copy, line[0], false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string written;
    {
      StandardErrorOn on(c.standard_error);
      const int line_fds[] = {c.line_fd};
      StandardErrorAside aside(line_fds);
      EXPECT_EQ(aside.kept(), c.kept);
      aside.WriteLine("calldoor: socket 9:\x1b[2J bad\r");
    }
    const std::string got = Drain(sysop[0]) + Drain(line[1]);
    EXPECT_EQ(got, c.kept ? "calldoor: socket 9:?[2J bad?\n" : "");
  }
  for (const int fd : {sysop[0], sysop[1], line[0], line[1], line_copy}) close(fd);
}

// A door whose line turns out to be a socket that standard error also is forgets the copy.
TEST(StandardErrorAside, ForgetsItWhenTheLineTurnsOutToBeTheSameFile) {
  int line[2];
  int other[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, line), 0);
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, other), 0);
  {
    StandardErrorOn on(line[0]);
    const int line_fds[] = {other[0]};
    StandardErrorAside aside(line_fds);
    ASSERT_TRUE(aside.kept());
    aside.ForgetIfSameAs(other[0]);
    EXPECT_TRUE(aside.kept()) << "another socket is not standard error";
    aside.ForgetIfSameAs(line[0]);
    EXPECT_FALSE(aside.kept());
    aside.WriteLine("never sent");
  }
  EXPECT_EQ(Drain(line[1]), "");
  for (const int fd : {line[0], line[1], other[0], other[1]}) close(fd);
}

}  // namespace
}  // namespace brellix
