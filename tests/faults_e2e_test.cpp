// Faults a door meets on a BBS machine, made real where the kernel can make them: a serial
// adapter unplugged under the door (the kernel's hang-up of its tty, as a USB adapter's removal
// does), the SysOp's terminal closed while a tune plays, the door ended with SIGTERM or killed
// with SIGKILL while a tune plays, and a tune program that never ends and ignores signals when the
// caller hangs up, on a serial line, on standard I/O or on a socket. Every way, the door ends, no
// tune plays on, and the lines are put back where they still exist.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/built_programs.h"
#include "tests/door_directory.h"
#include "tests/door_run_fixture.h"
#include "tests/proc_state.h"
#include "tests/pty_harness.h"

namespace brellix::e2e {
namespace {

// The one child the door has started, once it runs (at most about five seconds).
pid_t TuneOf(pid_t door) {
  for (int i = 0; i < 500; ++i) {
    const auto children = ChildrenOf(door);
    if (!children.empty()) return children.front();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

// The kernel's hang-up of a terminal, as when a USB serial adapter is pulled or a terminal
// window closed: every open descriptor of it reads the end, writes fail with EIO, its session
// gets SIGHUP. Needs root (CAP_SYS_ADMIN); false where it is refused.
bool KernelHangUp(const std::string& device) {
  const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  const bool done = ioctl(fd, TIOCVHANGUP) == 0;
  close(fd);
  return done;
}

std::string TerminalOf(pid_t pid) {
  char path[4096];
  const std::string fd0 = "/proc/" + std::to_string(pid) + "/fd/0";
  const ssize_t length = readlink(fd0.c_str(), path, sizeof path - 1);
  return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : "";
}

class Faults : public DoorRun {
 protected:
  // A paging-on call on COM1 at the prompt, with the real SONGA.EXE in the door directory.
  bool StartCall() {
    LayOutDoor(h, "YES");
    std::ifstream tune(BRELLIX_SONGA_PATH, std::ios::binary);
    std::ostringstream bytes;
    bytes << tune.rdbuf();
    h.WriteFile("SONGA.EXE", bytes.str(), 0755);
    return h.Start(kCalldoor) && h.ExpectCaller(std::string(kPrompt));
  }

  // The caller picks a tune; the tune program's pid once its banner is on the SysOp's screen.
  pid_t PlayTune() {
    if (!h.WaitUntilWaiting() || !h.SendCaller("1") || !h.ExpectCaller("1")) return -1;
    if (!h.WaitUntilWaiting() || !h.SendCaller("\r")) return -1;
    if (!h.ExpectCaller("Please wait")) return -1;
    return TuneOf(h.pid());
  }
};

TEST_F(Faults, AnUnpluggedAdapterEndsTheDoorAtOnce) {
  ASSERT_TRUE(StartCall()) << Printable(h.CallerOutput());
  ASSERT_TRUE(h.WaitUntilWaiting());
  if (!KernelHangUp(h.CallerDevice())) {
    GTEST_SKIP() << "cannot hang up a terminal here (TIOCVHANGUP needs root): "
                 << std::strerror(errno);
  }
  const ExitResult result = h.WaitExit();
  EXPECT_TRUE(result.ExitedWith(0)) << result.Describe();
  EXPECT_TRUE(SameSettings(h.SysopSettings(), sysop_before)) << "the SysOp's terminal";
}

TEST_F(Faults, TheSysOpsTerminalClosedDuringATuneEndsTuneAndDoor) {
  ASSERT_TRUE(StartCall()) << Printable(h.CallerOutput());
  const pid_t tune = PlayTune();
  ASSERT_GT(tune, 0);
  const std::string terminal = TerminalOf(h.pid());
  ASSERT_FALSE(terminal.empty());
  if (!KernelHangUp(terminal)) {
    GTEST_SKIP() << "cannot hang up a terminal here (TIOCVHANGUP needs root): "
                 << std::strerror(errno);
  }
  const ExitResult result = h.WaitExit();
  EXPECT_TRUE(result.ExitedWith(128 + SIGHUP)) << result.Describe();
  EXPECT_TRUE(WaitGone(tune, std::chrono::milliseconds(5000))) << "the tune plays on";
  EXPECT_TRUE(SameSettings(h.CallerSettings(), caller_before)) << "the caller's line";
}

TEST_F(Faults, SigtermDuringATuneEndsTuneAndDoorAndPutsBothLinesBack) {
  ASSERT_TRUE(StartCall()) << Printable(h.CallerOutput());
  const pid_t tune = PlayTune();
  ASSERT_GT(tune, 0);
  h.Signal(SIGTERM);
  const ExitResult result = h.WaitExit();
  EXPECT_TRUE(result.ExitedWith(128 + SIGTERM)) << result.Describe();
  EXPECT_TRUE(WaitGone(tune, std::chrono::milliseconds(5000))) << "the tune plays on";
  ExpectSettingsPutBack();
}

// Nothing of the door runs after SIGKILL; the tune ends through its parent-death signal. The
// door runs under a shell here, as under a BBS: it is not the session leader, whose death would
// hang up the terminal and so end the tune anyway.
TEST_F(Faults, SigkillDuringATuneStillEndsTheTune) {
  LayOutDoor(h, "YES");
  std::ifstream songa(BRELLIX_SONGA_PATH, std::ios::binary);
  std::ostringstream bytes;
  bytes << songa.rdbuf();
  h.WriteFile("SONGA.EXE", bytes.str(), 0755);
  ASSERT_TRUE(h.Start("/bin/sh", {"-c", "\"$0\"; sleep 10", kCalldoor}));
  ASSERT_TRUE(h.ExpectCaller(std::string(kPrompt)));
  const pid_t door = TuneOf(h.pid());
  ASSERT_GT(door, 0);
  ASSERT_TRUE(h.SendCaller("1") && h.ExpectCaller("1"));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(h.SendCaller("\r") && h.ExpectCaller("Please wait"));
  const pid_t tune = TuneOf(door);
  ASSERT_GT(tune, 0);
  kill(door, SIGKILL);
  // Well before the shell ends (and its end would hang up the terminal).
  EXPECT_TRUE(WaitGone(tune, std::chrono::milliseconds(5000))) << "the tune plays on";
  h.Signal(SIGTERM);
  h.WaitExit();
}

// A tune program that ignores every end signal and never ends: the caller hangs up, and the
// door stops it (SIGKILL after the grace) and ends.
TEST_F(Faults, ACallerHangingUpDuringATuneThatNeverEndsEndsTheDoor) {
  LayOutDoor(h, "YES");
  h.WriteFile("SONGA.EXE", "#!/bin/sh\ntrap '' TERM HUP INT QUIT\nexec sleep 600\n", 0755);
  ASSERT_TRUE(h.Start(kCalldoor));
  ASSERT_TRUE(h.ExpectCaller(std::string(kPrompt)));
  const pid_t tune = PlayTune();
  ASSERT_GT(tune, 0);
  h.HangUpCaller();
  const ExitResult result = h.WaitExit(milliseconds(10000));
  EXPECT_TRUE(result.ExitedWith(0)) << result.Describe();
  EXPECT_TRUE(WaitGone(tune, std::chrono::milliseconds(5000))) << "the tune plays on";
  EXPECT_TRUE(SameSettings(h.SysopSettings(), sysop_before)) << "the SysOp's terminal";
}

// The same tune on a BBS of today's line, where the tune draws on the SysOp console's terminal
// and the caller's hang-up reaches the door through the line alone or as SIGHUP too: the door
// stops the tune (SIGKILL after the grace) and ends, and no tune plays on.
struct BbsHangUp {
  const char* name;
  CallerSeat seat;
  std::vector<std::string> args;
  bool sighup_alone;  // the caller's pseudo-terminal stays; the door gets SIGHUP and nothing else
};

void PrintTo(const BbsHangUp& c, std::ostream* os) { *os << c.name; }

class FaultsOnABbsLine : public DoorRun, public ::testing::WithParamInterface<BbsHangUp> {
 protected:
  void SetUp() override {
    DoorRun::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    SetUpBbsLine();
  }
};

TEST_P(FaultsOnABbsLine, ACallerHangingUpDuringATuneThatNeverEndsEndsTheDoor) {
  const BbsHangUp& c = GetParam();
  LayOutDoor(h, "YES");
  h.WriteFile("SONGA.EXE", "#!/bin/sh\ntrap '' TERM HUP INT QUIT\nexec sleep 600\n", 0755);
  ASSERT_TRUE(h.Start(kCalldoor, c.args, c.seat));
  ASSERT_TRUE(h.ExpectCaller(std::string(kPrompt))) << Printable(h.CallerOutput());
  ASSERT_TRUE(h.WaitUntilWaiting() && h.SendCaller("1") && h.ExpectCaller("1"));
  ASSERT_TRUE(h.WaitUntilWaiting() && h.SendCaller("\r") && h.ExpectCaller("Please wait"));
  const pid_t tune = TuneOf(h.pid());
  ASSERT_GT(tune, 0);
  if (c.sighup_alone) {
    h.Signal(SIGHUP);
  } else {
    h.HangUpCaller();
  }
  const ExitResult result = h.WaitExit(milliseconds(10000));
  EXPECT_FALSE(result.timed_out) << "the door kept running after the caller hung up";
  if (c.sighup_alone) {
    EXPECT_TRUE(result.ExitedWith(128 + SIGHUP)) << result.Describe();
  } else if (c.seat.kind == CallerSeat::kStdio && c.seat.controlling_terminal) {
    // A hang-up shows as end of input or as SIGHUP, whichever the door sees first.
    EXPECT_TRUE(result.ExitedWith(0) || result.ExitedWith(128 + SIGHUP)) << result.Describe();
  } else {
    EXPECT_TRUE(result.ExitedWith(0)) << result.Describe();
  }
  if (!WaitGone(tune, std::chrono::milliseconds(5000))) {
    kill(tune, SIGKILL);  // it ignores the parent-death signal: not left behind by a failure
    ADD_FAILURE() << "the tune plays on";
  }
  // A pseudo-terminal whose caller hung up has no settings left to read.
  if (c.sighup_alone) {
    ExpectSettingsPutBack();
  } else {
    EXPECT_TRUE(SameSettings(h.SysopSettings(), sysop_before)) << "the SysOp's terminal";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, FaultsOnABbsLine,
    ::testing::Values(
        BbsHangUp{"StdioPtyClosed", {CallerSeat::kStdio}, {"--stdio"}, false},
        // Only the line tells the door here: no SIGHUP comes without a controlling terminal.
        BbsHangUp{"StdioPtyClosedNotControlling",
                  {.kind = CallerSeat::kStdio, .controlling_terminal = false},
                  {"--stdio"},
                  false},
        BbsHangUp{"StdioSighupAlone", {CallerSeat::kStdio}, {"--stdio"}, true},
        BbsHangUp{"SocketClosed", {CallerSeat::kSocket, 5}, {"--socket", "5"}, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brellix::e2e
