// A BBS that pumps the caller's input to the door before it reads the door's output, with
// blocking writes (Synchronet's Standard I/O does): the door must never stop reading while its
// own output waits, or both wait on each other for good. The test plays that BBS on the door's
// pseudo-terminal: a whole chat paste written at once, nothing read until the write is done.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "tests/built_programs.h"
#include "tests/door_directory.h"
#include "tests/pty_harness.h"

namespace brellix::e2e {
namespace {

using Clock = std::chrono::steady_clock;

// calldoor --stdio on a pseudo-terminal of its own, the test holding the master as the BBS does.
class PumpingBbs : public ::testing::Test {
 protected:
  void SetUp() override {
    if (kCalldoor.empty()) GTEST_SKIP() << "calldoor is not built in this tree";
    ASSERT_TRUE(dir_.ok()) << dir_.error();
    LayOutDoor(dir_, "YES");
    dir_.Remove("COM1");
    int slave = -1;
    ASSERT_EQ(openpty(&master_, &slave, nullptr, nullptr, nullptr), 0);
    door_ = fork();
    ASSERT_GE(door_, 0);
    if (door_ == 0) {
      setsid();
      ioctl(slave, TIOCSCTTY, 0);
      for (int fd = 0; fd < 3; ++fd) dup2(slave, fd);
      if (slave > 2) close(slave);
      close(master_);
      setenv("SDL_AUDIODRIVER", "dummy", 1);
      if (chdir(dir_.dir().c_str()) != 0) _exit(120);
      execl(kCalldoor.c_str(), kCalldoor.c_str(), "--stdio", static_cast<char*>(nullptr));
      _exit(121);
    }
    close(slave);
  }

  void TearDown() override {
    if (door_ > 0 && !reaped_) {
      kill(door_, SIGKILL);
      waitpid(door_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }

  // Reads the door's output until `text` has come (past `from`), for at most `limit`.
  bool ReadUntil(const std::string& text, std::chrono::seconds limit, std::size_t from = 0) {
    const auto deadline = Clock::now() + limit;
    while (output_.find(text, from) == std::string::npos) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return false;
      pollfd entry = {master_, POLLIN, 0};
      if (poll(&entry, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[65536];
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) return false;
      output_.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
  }

  // Writes `bytes` whole before reading anything, as the BBS's pump does with blocking writes:
  // each write waits for room. False when the line broke, or when the writing is still held
  // after a minute (a door that stopped reading; it is then killed).
  bool PumpIn(const std::string& bytes) {
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    std::size_t at = 0;
    while (at < bytes.size()) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) {
        ADD_FAILURE() << "the pump's write is held: the door stopped reading";
        kill(door_, SIGKILL);
        waitpid(door_, nullptr, 0);
        reaped_ = true;
        return false;
      }
      pollfd entry = {master_, POLLOUT, 0};
      if (poll(&entry, 1, static_cast<int>(left.count())) <= 0) continue;
      const ssize_t n = write(master_, bytes.data() + at, bytes.size() - at);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (n <= 0) return false;
      at += static_cast<std::size_t>(n);
    }
    return true;
  }

  // Waits until the door sleeps waiting for input (its wait channel a poll), so that a key sent
  // now is not thrown away by a prompt that has yet to begin.
  bool WaitUntilWaiting() {
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline) {
      std::ifstream in("/proc/" + std::to_string(door_) + "/wchan");
      std::string wchan;
      std::getline(in, wchan);
      if (wchan.find("poll") != std::string::npos) return true;
      if (!in || wchan.empty() || wchan == "0") {
        // A kernel that hides wait channels: a quiet moment is the best sign there is.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

  int ExitStatus(std::chrono::seconds limit) {
    const auto deadline = Clock::now() + limit;
    int status = 0;
    while (Clock::now() < deadline) {
      if (waitpid(door_, &status, WNOHANG) == door_) {
        reaped_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      pollfd entry = {master_, POLLIN, 0};
      poll(&entry, 1, 50);
      char buffer[4096];
      if (entry.revents & POLLIN) {
        const ssize_t n = read(master_, buffer, sizeof buffer);
        if (n > 0) output_.append(buffer, static_cast<std::size_t>(n));
      }
    }
    return -1;
  }

  Harness dir_;
  int master_ = -1;
  pid_t door_ = -1;
  bool reaped_ = false;
  std::string output_;
};

TEST_F(PumpingBbs, AWholeChatPasteWrittenBeforeAnyReadIsEchoedLineByLineAndExitEndsIt) {
  ASSERT_TRUE(ReadUntil(std::string(kPrompt), std::chrono::seconds(10))) << Printable(output_);
  ASSERT_TRUE(WaitUntilWaiting());
  ASSERT_TRUE(PumpIn("a\r"));
  ASSERT_TRUE(ReadUntil("May I help you?\r\n\r\n", std::chrono::seconds(10))) << Printable(output_);
  const std::size_t chat_start = output_.size();

  // 1024 lines of 64 bytes: far more than the terminal and the door's ring hold.
  std::string paste;
  std::string echo;
  for (int i = 0; i < 1024; ++i) {
    const std::string number = std::to_string(i);
    const std::string line = "line " + number + " " + std::string(57 - number.size(), 'x');
    paste += line + "\r";
    echo += "LINE " + number + " " + std::string(57 - number.size(), 'X') + "\r\n";
  }
  ASSERT_EQ(paste.size(), 65536u);
  paste += "exit\r";
  // The pump writes all of it before it reads a byte of the door's output.
  ASSERT_TRUE(WaitUntilWaiting());
  ASSERT_TRUE(PumpIn(paste)) << "the line broke while the paste was written";

  const std::string chat_end =
      "\r\nSYSOP HAS ENDED CHAT, NOW RETURNING YOU TO THE BBS\r\n"
      "Thanks for using BRELLIX VERSION 2.00\r\n"
      "Returning you to the BBS...........\r\n";
  ASSERT_TRUE(ReadUntil(chat_end, std::chrono::seconds(60), chat_start))
      << "no farewell; got " << output_.size() - chat_start << " bytes of the echo";
  EXPECT_TRUE(output_.substr(chat_start) == echo + "EXIT" + chat_end)
      << "the echo differs from the paste";
  ASSERT_TRUE(PumpIn("x"));  // read: the farewell's pause ends
  EXPECT_EQ(ExitStatus(std::chrono::seconds(10)), 0);
  const std::string history = dir_.ReadFile("calldoor.history").value_or("");
  EXPECT_NE(history.find("\tend\t"), std::string::npos);
  EXPECT_NE(history.find("\texit\n"), std::string::npos) << history;
}

}  // namespace
}  // namespace brellix::e2e
