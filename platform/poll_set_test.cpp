#include "platform/poll_set.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <memory>

#include "gtest/gtest.h"

namespace brellix {
namespace {

struct Pipe {
  int read_end = -1;
  int write_end = -1;
  Pipe() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
      read_end = fds[0];
      write_end = fds[1];
    }
  }
  ~Pipe() {
    if (read_end >= 0) close(read_end);
    if (write_end >= 0) close(write_end);
  }
  void Put() const { ASSERT_EQ(write(write_end, "x", 1), 1); }
  void Take() const {
    char byte;
    ASSERT_EQ(read(read_end, &byte, 1), 1);
  }
};

// Wait after wait the set answers as poll() does: what is readable, what hung up, what asked for
// nothing, a descriptor given twice, and entries that come, change and go between waits.
TEST(PollSetTest, AnswersAsPollDoesWaitAfterWait) {
  PollSet set;
  Pipe a, b;
  pollfd entries[3] = {{a.read_end, POLLIN, 0}, {-1, POLLIN, 0}, {b.read_end, POLLIN, 0}};

  EXPECT_EQ(set.Poll(entries, 3, 0), 0) << "nothing ready";
  a.Put();
  EXPECT_EQ(set.Poll(entries, 3, -1), 1);
  EXPECT_EQ(entries[0].revents, POLLIN);
  EXPECT_EQ(entries[2].revents, 0);
  EXPECT_EQ(set.Poll(entries, 3, 0), 1) << "still readable: level, as poll()";
  a.Take();
  EXPECT_EQ(set.Poll(entries, 3, 0), 0);

  // An entry left out is not watched; given again it is.
  entries[0].fd = -1;
  a.Put();
  EXPECT_EQ(set.Poll(entries, 3, 0), 0);
  entries[0].fd = a.read_end;
  EXPECT_EQ(set.Poll(entries, 3, 0), 1);
  a.Take();

  // The events asked for change between waits: the write end asks for room, then for nothing.
  pollfd out[2] = {{b.write_end, POLLOUT, 0}, {b.write_end, POLLIN, 0}};
  EXPECT_EQ(set.Poll(out, 2, 0), 1);
  EXPECT_EQ(out[0].revents, POLLOUT);
  EXPECT_EQ(out[1].revents, 0) << "each entry is told what it asked for";
  out[0].events = 0;
  EXPECT_EQ(set.Poll(out, 2, 0), 0);

  // A hang-up is told without being asked for.
  close(b.write_end);
  b.write_end = -1;
  pollfd hung[1] = {{b.read_end, 0, 0}};
  EXPECT_EQ(set.Poll(hung, 1, 0), 1);
  EXPECT_EQ(hung[0].revents, POLLHUP);
}

// A descriptor epoll cannot watch (a regular file) and one that is not open get what poll()
// gives them; the set goes on answering for the others.
TEST(PollSetTest, WhatEpollCannotWatchIsPolled) {
  char name[] = "/tmp/poll_set_testXXXXXX";
  const int file = mkstemp(name);
  ASSERT_GE(file, 0);
  unlink(name);
  PollSet set;
  Pipe a;
  a.Put();
  pollfd closed[2] = {{a.read_end, POLLIN, 0}, {1000, POLLIN, 0}};
  ASSERT_EQ(fcntl(1000, F_GETFD), -1) << "descriptor 1000 is expected closed";
  EXPECT_EQ(set.Poll(closed, 2, 0), 2);
  EXPECT_EQ(closed[1].revents, POLLNVAL);
  EXPECT_EQ(set.Poll(closed, 1, 0), 1) << "and the set goes on without it";

  pollfd entries[2] = {{a.read_end, POLLIN, 0}, {file, POLLIN, 0}};
  EXPECT_EQ(set.Poll(entries, 2, 0), 2);
  EXPECT_EQ(entries[0].revents, POLLIN);
  EXPECT_EQ(entries[1].revents, POLLIN);
  a.Take();
  EXPECT_EQ(set.Poll(entries, 1, 0), 0);
  close(file);
}

// Forget() lets a number closed and opened again be watched as the new descriptor it is.
TEST(PollSetTest, ForgetTakesANumberUsedAgain) {
  PollSet set;
  auto pipe = std::make_unique<Pipe>();
  const int number = pipe->read_end;
  pollfd entries[1] = {{number, POLLIN, 0}};
  EXPECT_EQ(set.Poll(entries, 1, 0), 0);
  pipe.reset();
  Pipe again;
  ASSERT_EQ(again.read_end, number) << "the lowest free number comes back";
  again.Put();
  set.Forget();
  EXPECT_EQ(set.Poll(entries, 1, 0), 1);
  EXPECT_EQ(entries[0].revents, POLLIN);
}

}  // namespace
}  // namespace brellix
