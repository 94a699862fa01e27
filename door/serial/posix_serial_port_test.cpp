// The kit over real pseudo-terminals: the door's side is the slave, linked as COM1 in a scratch
// directory; the test plays the caller on the master.
#include "door/serial/posix_serial_port.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "door/serial/serial_kit.h"
#include "door/serial/tty_settings.h"
#include "platform/program_end.h"

namespace brellix {
namespace {

using namespace std::chrono_literals;

std::string AllByteValues() {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  return bytes;
}

// Unblocks a kit that would otherwise wait for ever, by hanging up the caller's side, and
// remembers that it had to.
class Watchdog {
 public:
  Watchdog(int& fd, std::chrono::seconds bound)
      : thread_([this, &fd, bound] {
          std::unique_lock lock(mutex_);
          if (!done_changed_.wait_for(lock, bound, [this] { return done_; })) {
            fired_ = true;
            close(fd);
            fd = -1;
          }
        }) {}
  ~Watchdog() { Stop(); }
  // True when the bound ran out before Stop().
  bool Stop() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    done_changed_.notify_all();
    if (thread_.joinable()) thread_.join();
    return fired_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_changed_;
  bool done_ = false;
  bool fired_ = false;
  std::thread thread_;
};

class PtyLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[256];
    ASSERT_EQ(openpty(&master_, &slave_, name, nullptr, nullptr), 0) << std::strerror(errno);
    slave_name_ = name;
    std::string pattern = (std::filesystem::temp_directory_path() / "ptyline-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    std::filesystem::create_symlink(slave_name_, dir_ / "COM1");
    kit_ = std::make_unique<SerialKit>(std::make_unique<PosixSerialPort>(), dir_.string());
    kit_->SetCarrierLossHook([this] { ++hook_calls_; });
  }
  void TearDown() override {
    kit_.reset();
    if (master_ >= 0) close(master_);
    close(slave_);
    std::filesystem::remove_all(dir_);
  }

  void OpenCom1(std::uint32_t speed) { kit_->SerialOpen(1, 0, 8, 0, speed, 0); }

  // What the kit has received, once `count` bytes are there or two seconds pass without any.
  std::string KitReceives(std::size_t count) {
    std::string got;
    while (got.size() < count) {
      while (kit_->SerialHasInput() == 1) got.push_back(static_cast<char>(kit_->SerialReadByte()));
      if (got.size() >= count) break;
      pollfd fd = {kit_->InputEventFd(), POLLIN, 0};
      if (poll(&fd, 1, 2000) != 1) break;
      std::uint64_t signals;
      [[maybe_unused]] const ssize_t n = read(kit_->InputEventFd(), &signals, sizeof signals);
    }
    return got;
  }

  // What the caller's side reads, once `count` bytes are there or two seconds pass without any.
  std::string CallerReceives(std::size_t count) {
    std::string got;
    char buffer[4096];
    while (got.size() < count) {
      pollfd fd = {master_, POLLIN, 0};
      if (poll(&fd, 1, 2000) != 1) break;
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }

  int master_ = -1;
  int slave_ = -1;
  std::string slave_name_;
  std::filesystem::path dir_;
  std::unique_ptr<SerialKit> kit_;
  int hook_calls_ = 0;
};

TEST_F(PtyLineTest, EveryByteValueTravelsBothWaysUnchanged) {
  OpenCom1(9600);
  const std::string bytes = AllByteValues();
  ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  EXPECT_EQ(KitReceives(bytes.size()), bytes);
  kit_->SerialSendText(bytes + "\r\n");
  EXPECT_EQ(CallerReceives(bytes.size() + 2), bytes + "\r\n");
  EXPECT_EQ(hook_calls_, 0);
}

struct SpeedCase {
  std::uint32_t requested;
  std::uint32_t on_the_tty;
};

TEST_F(PtyLineTest, TheTtyRunsAtTheLineSpeedAndARepeatedOpenChangesIt) {
  const SpeedCase cases[] = {{2400, 2400}, {16800, 19200}, {14400, 14400}, {57600, 57600}};
  for (const SpeedCase& c : cases) {
    OpenCom1(c.requested);
    EXPECT_EQ(TtyOutputSpeed(slave_), c.on_the_tty) << "requested " << c.requested;
  }
}

bool SameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
         cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

struct LineEndCase {
  std::string name;
  bool by_destructor;  // the door's way out; else SerialClose
};

class LineEnds : public PtyLineTest, public ::testing::WithParamInterface<LineEndCase> {};

// The BBS gets its port back as it left it, except that closing no longer hangs up.
TEST_P(LineEnds, TheTtyGetsItsSettingsBackWithoutHangUpOnClose) {
  termios before;
  ASSERT_EQ(tcgetattr(slave_, &before), 0);
  // A serial port as the BBS may leave it: hang up when the last user closes it.
  before.c_cflag |= HUPCL;
  ASSERT_EQ(tcsetattr(slave_, TCSANOW, &before), 0);
  ASSERT_EQ(tcgetattr(slave_, &before), 0);
  OpenCom1(14400);
  OpenCom1(16800);
  termios during;
  ASSERT_EQ(tcgetattr(slave_, &during), 0);
  EXPECT_EQ(during.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(during.c_oflag & OPOST, 0u);
  EXPECT_EQ(during.c_cflag & (CSIZE | PARENB | CSTOPB | HUPCL), static_cast<tcflag_t>(CS8));
  kit_->SerialSendText("still goes out");
  if (GetParam().by_destructor) {
    kit_.reset();
  } else {
    kit_->SerialClose();
  }
  termios after;
  ASSERT_EQ(tcgetattr(slave_, &after), 0);
  EXPECT_EQ(after.c_cflag & HUPCL, 0u);
  before.c_cflag &= ~static_cast<tcflag_t>(HUPCL);
  EXPECT_TRUE(SameSettings(before, after));
  EXPECT_EQ(CallerReceives(14), "still goes out");
}

INSTANTIATE_TEST_SUITE_P(Cases, LineEnds,
                         ::testing::Values(LineEndCase{"SerialClose", false},
                                           LineEndCase{"KitDestroyed", true}),
                         [](const auto& info) { return info.param.name; });

TEST_F(PtyLineTest, ALargeSendReachesASlowReaderWhole) {
  OpenCom1(57600);
  std::string text;
  for (int i = 0; text.size() < 150000; ++i) text += std::to_string(i) + ",";
  std::string got;
  std::thread caller([&] {
    char buffer[512];
    for (int reads = 0; got.size() < text.size() && reads < 100000; ++reads) {
      pollfd fd = {master_, POLLIN, 0};
      if (poll(&fd, 1, 2000) != 1) return;
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) return;
      got.append(buffer, static_cast<std::size_t>(n));
      if (reads % 16 == 0) std::this_thread::sleep_for(1ms);  // a slow modem
    }
  });
  kit_->SerialSendText(text);
  caller.join();
  EXPECT_EQ(got, text);
  EXPECT_EQ(hook_calls_, 0);
}

TEST_F(PtyLineTest, ACallerHangingUpWakesTheDoorAndCountsAsCarrierLoss) {
  OpenCom1(9600);
  close(master_);
  master_ = -1;
  pollfd fd = {kit_->InputEventFd(), POLLIN, 0};
  ASSERT_EQ(poll(&fd, 1, 1000), 1) << "the hang-up was not noticed within a second";
  EXPECT_EQ(kit_->SerialHasInput(), 0);
  EXPECT_EQ(hook_calls_, 1);
  kit_->SerialSendText("anyone there?");
  EXPECT_EQ(hook_calls_, 2);
  kit_->SerialClose();  // must not hang on a line that is gone
}

// While the door awaits keys its own thread reads the line: what the caller types wakes the
// kit's wait descriptor and comes out whole and in order, the hang-up too; afterwards the
// receive thread reads again as before. Closing while awaiting does not hang.
TEST_F(PtyLineTest, AwaitingKeysTheDoorsThreadReadsTheLineAndHandsItBack) {
  OpenCom1(9600);
  const int wait_fd = kit_->WaitFd();
  const std::string bytes = AllByteValues();
  auto awaited = [&](std::size_t count) {
    std::string got;
    while (got.size() < count) {
      while (kit_->SerialHasInput() == 1) got.push_back(static_cast<char>(kit_->SerialReadByte()));
      pollfd fd = {wait_fd, POLLIN, 0};
      if (got.size() >= count || poll(&fd, 1, 2000) != 1) break;
    }
    return got;
  };
  for (int round = 0; round < 3; ++round) {
    kit_->SerialAwaitKeys(true);
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), 256);
    EXPECT_EQ(awaited(bytes.size()), bytes) << "round " << round;
    kit_->SerialAwaitKeys(false);
    ASSERT_EQ(write(master_, "after", 5), 5);
    EXPECT_EQ(KitReceives(5), "after") << "round " << round;
  }
  kit_->SerialAwaitKeys(true);
  close(master_);
  master_ = -1;
  pollfd fd = {wait_fd, POLLIN, 0};
  ASSERT_EQ(poll(&fd, 1, 2000), 1) << "the hang-up did not wake the wait";
  EXPECT_EQ(kit_->SerialHasInput(), 0);
  EXPECT_EQ(hook_calls_, 1);
  kit_->SerialClose();
  kit_->SerialAwaitKeys(false);
}

// With the wait handed out before the open, the door's thread reads until the first line input
// ends: what the caller typed before the prompt is thrown away by the prompt's clear, as the
// receive thread's ring would have been, keys typed after it come through, and once the line
// input is over the receive thread takes over.
TEST_F(PtyLineTest, BeforeTheFirstPromptTheClearThrowsAwayWhatTheLineHolds) {
  const int wait_fd = kit_->WaitFd();
  OpenCom1(9600);
  ASSERT_EQ(write(master_, "typed ahead", 11), 11);
  pollfd fd = {wait_fd, POLLIN, 0};
  ASSERT_EQ(poll(&fd, 1, 2000), 1) << "the typed keys did not wake the wait";
  kit_->SerialClearInput();
  EXPECT_EQ(kit_->SerialHasInput(), 0);
  kit_->SerialAwaitKeys(true);
  ASSERT_EQ(write(master_, "6\r", 2), 2);
  ASSERT_EQ(poll(&fd, 1, 2000), 1);
  ASSERT_EQ(kit_->SerialHasInput(), 1);
  EXPECT_EQ(kit_->SerialReadByte(), '6');
  EXPECT_EQ(kit_->SerialReadByte(), '\r');
  kit_->SerialAwaitKeys(false);
  ASSERT_EQ(write(master_, "after", 5), 5);
  EXPECT_EQ(KitReceives(5), "after");
}

struct StuckCase {
  std::string name;
  bool hang_up_midway;               // else the caller just never reads
  bool before_first_prompt = false;  // no receive thread yet: only the send can see the hang-up
};

class StuckCaller : public PtyLineTest, public ::testing::WithParamInterface<StuckCase> {};

// A send to a caller who takes nothing, or who hangs up in the middle of it, ends instead of
// holding the door.
TEST_P(StuckCaller, ALongSendEndsAndCallsTheHook) {
  if (GetParam().before_first_prompt) kit_->WaitFd();
  OpenCom1(9600);
  kit_->SetSendStallLimit(GetParam().hang_up_midway ? 10s : 200ms);
  std::thread hang_up;
  if (GetParam().hang_up_midway) {
    hang_up = std::thread([this] {
      // Let the pty fill up first, then go.
      char byte;
      pollfd fd = {master_, POLLIN, 0};
      if (poll(&fd, 1, 2000) == 1) [[maybe_unused]]
        ssize_t n = read(master_, &byte, 1);
      std::this_thread::sleep_for(50ms);
      close(master_);
      master_ = -1;
    });
  }
  {
    Watchdog watchdog(master_, 20s);
    kit_->SerialSendText(std::string(1 << 20, 'x'));
    if (hang_up.joinable()) hang_up.join();
    EXPECT_FALSE(watchdog.Stop()) << "the send held the door";
  }
  EXPECT_EQ(hook_calls_, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StuckCaller,
    ::testing::Values(StuckCase{"NeverReads", false}, StuckCase{"HangsUpMidway", true},
                      StuckCase{"HangsUpMidwayBeforeTheFirstPrompt", true, true}),
    [](const auto& info) { return info.param.name; });

// SIGTERM while the door is stuck sending to a caller who takes nothing ends the door at once,
// through the normal end path, not after the stall limit. Run in a child process: the end
// signal stays recorded for the rest of the process.
TEST_F(PtyLineTest, AnEndSignalEndsAStuckSend) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        InstallEndSignals();
        OpenCom1(9600);
        kit_->SetSendStallLimit(10s);
        std::thread terminator([] {
          std::this_thread::sleep_for(100ms);
          kill(getpid(), SIGTERM);
        });
        int status = 0;
        try {
          kit_->SerialSendText(std::string(1 << 20, 'x'));
        } catch (const ProgramEnd& end) {
          status = end.status;
        }
        terminator.join();
        _exit(status);
      },
      ::testing::ExitedWithCode(128 + SIGTERM), "");
}

struct BadDeviceCase {
  std::string name;
  bool dangling_link;  // else a plain file
  int error;
};

class BadDevice : public PtyLineTest, public ::testing::WithParamInterface<BadDeviceCase> {};

TEST_P(BadDevice, EndsThroughTheFailurePathNamingTheDevice) {
  std::filesystem::remove(dir_ / "COM1");
  if (GetParam().dangling_link) {
    std::filesystem::create_symlink(dir_ / "no-such-tty", dir_ / "com1");
  } else {
    std::ofstream(dir_ / "com1") << "not a tty\n";
  }
  try {
    OpenCom1(9600);
    FAIL() << "the open was reported as a success";
  } catch (const RunTimeFailure& failure) {
    EXPECT_EQ(failure.file, (dir_ / "com1").string());
    EXPECT_EQ(failure.reason, std::strerror(GetParam().error));
  }
  kit_->SerialSendText("nothing");
  EXPECT_EQ(kit_->SerialHasInput(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, BadDevice,
                         ::testing::Values(BadDeviceCase{"DanglingLink", true, ENOENT},
                                           BadDeviceCase{"NotATty", false, ENOTTY}),
                         [](const auto& info) { return info.param.name; });

// The real kit, as calldoor builds it, finds COM1 in the current directory.
TEST_F(PtyLineTest, TheDoorsKitUsesCom1FromTheCurrentDirectory) {
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir_);
  {
    SerialKit kit;
    kit.SerialOpen(1, 0, 8, 0, 2400, 0);
    kit.SerialSendText("found");
    EXPECT_EQ(CallerReceives(5), "found");
  }
  std::filesystem::current_path(previous);
}

// Nothing the kit opens may leak into the tune programs the door starts.
TEST_F(PtyLineTest, EveryDescriptorOfTheKitIsCloseOnExec) {
  OpenCom1(9600);
  int ttys = 0;
  int eventfds = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::stoi(entry.path().filename().string());
    std::error_code error;
    const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    const bool is_tty = target == slave_name_ && fd != slave_;
    const bool is_eventfd = target == "anon_inode:[eventfd]";
    if (!is_tty && !is_eventfd) continue;
    (is_tty ? ttys : eventfds) += 1;
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << target;
  }
  EXPECT_EQ(ttys, 1);
  EXPECT_EQ(eventfds, 2);  // the input signal and the receive thread's wake-up
}

}  // namespace
}  // namespace brellix
