/*
 * Exercises PollInputWait with real descriptors: a pipe stands for the keyboard and an eventfd for
 * the caller's line. The tests make a source ready, wait, and then look at what is left in the
 * descriptors. This shows that bare descriptors and WaitSource objects differ: the wait drains a
 * bare line itself but leaves a source's data alone. The last test checks that an end signal ends
 * the program from inside the wait.
 */
#include "platform/poll_input_wait.h"

#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "platform/program_end.h"

namespace brellix {
namespace {

// Each test runs under an alarm: a wait that never returns ends the test binary instead of
// hanging it.
class PollInputWaitTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(pipe(keyboard_), 0);
    // Non-blocking, so that reading an empty counter fails with EAGAIN; LineDrained relies on
    // this.
    line_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    ASSERT_GE(line_, 0);
    alarm(10);
  }
  void TearDown() override {
    // Cancelled so that this test's alarm cannot go off during a later one.
    alarm(0);
    close(keyboard_[0]);
    if (keyboard_[1] >= 0) close(keyboard_[1]);
    close(line_);
  }

  void Signal() const {
    std::uint64_t one = 1;
    ASSERT_EQ(write(line_, &one, sizeof one), static_cast<ssize_t>(sizeof one));
  }
  // Not a pure query: a successful read takes the whole count and leaves the eventfd at zero, so a
  // false result also empties the line.
  bool LineDrained() const {
    std::uint64_t count;
    return read(line_, &count, sizeof count) < 0 && errno == EAGAIN;
  }

  int keyboard_[2] = {-1, -1};
  int line_ = -1;
};

TEST_F(PollInputWaitTest, EitherSourceEndsTheWait) {
  const struct {
    const char* name;
    bool key;
    bool line;
    bool with_keyboard;
    bool with_line;
  } cases[] = {
      {"key typed", true, false, true, true},
      {"bytes on the line", false, true, true, true},
      {"both", true, true, true, true},
      {"key typed, no line", true, false, true, false},
      {"bytes on the line, no keyboard", false, true, false, true},
  };
  for (const auto& c : cases) {
    char byte;
    if (c.key) {
      ASSERT_EQ(write(keyboard_[1], "1", 1), 1);
    }
    if (c.line) Signal();
    // A new wait for each case, with -1 for a party that is absent.
    PollInputWait wait(c.with_keyboard ? keyboard_[0] : -1, c.with_line ? line_ : -1);
    wait.WaitForInput();
    // Also holds when only a key was typed, since the line was then never signalled.
    EXPECT_TRUE(LineDrained()) << c.name;
    if (c.key) {
      ASSERT_EQ(read(keyboard_[0], &byte, 1), 1);  // Taken, so the next case starts empty.
    }
  }
}

TEST_F(PollInputWaitTest, KeyboardThatHungUpIsLeftOut) {
  // Closing the last write end makes poll report a hang-up on the read end, and it would do so on
  // every later call.
  close(keyboard_[1]);
  keyboard_[1] = -1;
  PollInputWait wait(keyboard_[0], line_);
  wait.WaitForInput();  // Sees the hang-up.
  std::thread receiver([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Signal();
  });
  wait.WaitForInput();  // Sleeps until the line has something, not on the dead keyboard.
  // Joined before the check, so the signal has certainly been sent. Had the second wait returned
  // early because of the dead keyboard, the count would still be there and LineDrained would be
  // false.
  receiver.join();
  EXPECT_TRUE(LineDrained());
}

// A source that records what each wait told it.
class RecordingSource : public WaitSource {
 public:
  explicit RecordingSource(int fd) : fd_(fd) {}
  pollfd WaitEntry() override { return {fd_, POLLIN, 0}; }
  void Waited(short revents) override { told.push_back(revents); }
  std::vector<short> told;

 private:
  int fd_;
};

TEST_F(PollInputWaitTest, EachSourceIsToldWhatTheWaitSawForIt) {
  const struct {
    const char* name;
    bool key, line;
    // -1 waits without limit, so those cases need something ready beforehand; 0 looks once and
    // returns.
    long long limit_ms;
    bool woke;
  } cases[] = {
      {"key typed", true, false, -1, true},
      {"bytes on the line", false, true, -1, true},
      {"both", true, true, -1, true},
      {"nothing, time ran out", false, false, 0, false},
  };
  for (const auto& c : cases) {
    if (c.key) {
      ASSERT_EQ(write(keyboard_[1], "1", 1), 1);
    }
    if (c.line) Signal();
    RecordingSource keyboard(keyboard_[0]);
    RecordingSource line(line_);
    PollInputWait wait(&keyboard, &line);
    EXPECT_EQ(wait.WaitForInputFor(std::chrono::milliseconds(c.limit_ms)), c.woke) << c.name;
    // Comparing with a one-element vector proves the source was told exactly once, with 0 when the
    // other source alone was ready or time ran out.
    EXPECT_EQ(keyboard.told, std::vector<short>{static_cast<short>(c.key ? POLLIN : 0)}) << c.name;
    EXPECT_EQ(line.told, std::vector<short>{static_cast<short>(c.line ? POLLIN : 0)}) << c.name;
    // The source's own descriptors are its to read: the wait reads neither.
    char byte;
    if (c.key) {
      EXPECT_EQ(read(keyboard_[0], &byte, 1), 1) << c.name;
    }
    if (c.line) {
      // The count is still there, so the wait did not read it. This check's own read then clears
      // it for the next case.
      EXPECT_FALSE(LineDrained()) << c.name;
    }
  }
}

TEST(PollInputWaitDeathTest, EndSignalEndsTheWait) {
  // This style starts the child by running the test binary afresh, so it does not depend on the
  // parent's threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        alarm(10);
        InstallEndSignals();
        int keyboard[2];
        if (pipe(keyboard) != 0) _exit(2);
        PollInputWait wait(keyboard[0], -1);
        raise(SIGHUP);
        _exit(RunMain("calldoor", [&] {
          wait.WaitForInput();
          // Reached only if the wait returns. Status 3 then fails the test, which expects 128 plus
          // the signal's number: 129 for SIGHUP, which is 1.
          return 3;
        }));
      },
      testing::ExitedWithCode(128 + SIGHUP), "");
}

}  // namespace
}  // namespace brellix
