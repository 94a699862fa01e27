// Failures where the SysOp looks: a door that fails says so on standard error (a terminal, a
// file, the journal) as well as in calldoor.log, unless standard error is the caller's line;
// words that look like another door's options are named; a directory that is no door directory,
// or one the door's account cannot write, is named with the command that mends it.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "door/call_setup.h"
#include "tests/built_programs.h"
#include "tests/door_directory.h"
#include "tests/door_run_fixture.h"
#include "tests/pty_harness.h"

namespace brellix::e2e {
namespace {

// The caller on socket 5; standard input and output on /dev/null; standard error the SysOp's
// terminal (as under systemd: the socket, and the journal).
const CallerSeat kSocketSeat = {CallerSeat::kSocket, 5};
const CallerSeat kSerialSeat = {CallerSeat::kCom1};

std::size_t Count(const std::string& text, const std::string& needle) {
  std::size_t count = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos;
       at = text.find(needle, at + 1)) {
    ++count;
  }
  return count;
}

struct Failing {
  const char* name;
  std::vector<std::string> args;
  CallerSeat seat;
  std::function<void(Harness&)> set_up;
  std::string shown;  // the line on standard error, after "calldoor: "; DIR is the directory
  bool logged;        // the same line in calldoor.log
};

void PrintTo(const Failing& c, std::ostream* os) { *os << c.name; }

class SysopSeesFailures : public DoorRun, public ::testing::WithParamInterface<Failing> {};

// Status 1, the one line on standard error (and in the log when the door keeps one), nothing to
// the caller, no other file made or changed.
TEST_P(SysopSeesFailures, OnStandardErrorAndInTheLog) {
  const Failing& c = GetParam();
  SetUpBbsLine();
  c.set_up(h);
  const auto files_before = Snapshot(h);
  ASSERT_TRUE(h.Start(kCalldoor, c.args, c.seat));
  const ExitResult result = h.WaitExit();
  EXPECT_TRUE(result.ExitedWith(1)) << result.Describe();
  std::string shown = c.shown;
  const std::string dir = h.dir();
  for (std::size_t at; (at = shown.find("DIR")) != std::string::npos;) shown.replace(at, 3, dir);
  EXPECT_EQ(h.SysopText(), "calldoor: " + shown + "\n");
  EXPECT_EQ(h.CallerOutput(), "") << Printable(h.CallerOutput());
  auto files_after = Snapshot(h);
  if (c.logged) {
    const std::string log = files_after["calldoor.log"];
    EXPECT_EQ(Count(log, "calldoor: " + shown + "\n"), 1u) << log;
    EXPECT_EQ(Count(log, "\n"), 1u) << log;
    files_after.erase("calldoor.log");
  }
  EXPECT_EQ(files_after, files_before);
}

void DoorDirectory(Harness& h) { LayOutDoor(h, "YES"); }
void NoDoorFiles(Harness& h) { h.WriteFile("notes.txt", "not a door\n"); }

INSTANTIATE_TEST_SUITE_P(
    Cases, SysopSeesFailures,
    ::testing::Values(
        Failing{"SocketNotOpen",
                {"--socket", "9"},
                kSocketSeat,
                DoorDirectory,
                "socket 9: Bad file descriptor",
                true},
        Failing{"Door32FileMissing",
                {"--door32", "/nonexist/DOOR32.SYS", "--socket", "5"},
                kSocketSeat,
                DoorDirectory,
                "--door32 /nonexist/DOOR32.SYS: No such file or directory",
                true},
        Failing{
            "UnknownKeyInCalldoorConf",
            {"--socket", "5"},
            kSocketSeat,
            [](Harness& h) {
              LayOutDoor(h, "YES");
              h.WriteFile("calldoor.conf", "Node 2\nnoed 3\n");
            },
            "calldoor.conf line 2: unknown option '--noed'; the keys this file takes: stdio "
            "socket door32 drop node page-command idle-limit exit-pause chat-log first-key-limit "
            "leave-note",
            true},
        Failing{"NoDoorDirectoryOnASocket",
                {"--socket", "5"},
                kSocketSeat,
                NoDoorFiles,
                "DIR: not a door directory (no PAGE.DAT, CONFIG.DAT); make one with: "
                "brellix-setup DIR",
                true},
        Failing{"NoDoorDirectoryWithoutOptions",
                {},
                kSerialSeat,
                NoDoorFiles,
                "DIR: not a door directory (no PAGE.DAT, CONFIG.DAT); make one with: "
                "brellix-setup DIR",
                false}),
    [](const auto& info) { return std::string(info.param.name); });

// One terminal as standard input, output and error. A SysOp who types the command at a shell
// (the door one of the shell's jobs) sees the failure there, since the options put the caller on
// a socket; a door that leads the terminal's session was handed it by a BBS and may have the
// caller on it, and so may a door told --stdio: the line goes only to the log.
struct OnOneTerminal {
  const char* name;
  bool from_a_shell;
  std::vector<std::string> args;
  std::string logged;  // after "calldoor: "
  bool shown;
};

void PrintTo(const OnOneTerminal& c, std::ostream* os) { *os << c.name; }

class OneTerminalFailures : public DoorRun, public ::testing::WithParamInterface<OnOneTerminal> {};

TEST_P(OneTerminalFailures, ShownOnlyWhenTheTerminalIsNotTheCallersLine) {
  const OnOneTerminal& c = GetParam();
  LayOutDoor(h, "YES");
  const auto files_before = Snapshot(h);
  if (c.from_a_shell) {
    std::vector<std::string> args = {"-c", "\"$0\" \"$@\"; exit $?", kCalldoor};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ASSERT_TRUE(h.Start("/bin/sh", args, kSerialSeat));
  } else {
    ASSERT_TRUE(h.Start(kCalldoor, c.args, kSerialSeat));
  }
  const ExitResult result = h.WaitExit();
  EXPECT_TRUE(result.ExitedWith(1)) << result.Describe();
  const std::string line = "calldoor: " + c.logged + "\n";
  EXPECT_EQ(h.SysopText(), c.shown ? line : "");
  EXPECT_EQ(h.CallerOutput(), "") << Printable(h.CallerOutput());
  auto files_after = Snapshot(h);
  const std::string log = files_after["calldoor.log"];
  EXPECT_EQ(Count(log, line), 1u) << log;
  EXPECT_EQ(Count(log, "\n"), 1u) << log;
  files_after.erase("calldoor.log");
  EXPECT_EQ(files_after, files_before);
  ExpectSettingsPutBack();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OneTerminalFailures,
    ::testing::Values(OnOneTerminal{"SocketNotOpenFromAShell",
                                    true,
                                    {"--socket", "99"},
                                    "socket 99: Bad file descriptor",
                                    true},
                      OnOneTerminal{"Door32MissingFromAShell",
                                    true,
                                    {"--door32", "/nonexist/DOOR32.SYS"},
                                    "--door32 /nonexist/DOOR32.SYS: No such file or directory",
                                    true},
                      OnOneTerminal{"StdioFromAShell",
                                    true,
                                    {"--door32", "/nonexist/DOOR32.SYS", "--stdio"},
                                    "--door32 /nonexist/DOOR32.SYS: No such file or directory",
                                    false},
                      OnOneTerminal{"SocketNotOpenLeadingTheTerminalsSession",
                                    false,
                                    {"--socket", "99"},
                                    "socket 99: Bad file descriptor",
                                    false}),
    [](const auto& info) { return std::string(info.param.name); });

// "-node 5" (another door's way) is ignored as every other word is, so the call runs as it
// would without it, but the SysOp is told once: on standard error and, where the door keeps a
// log, in it.
TEST_F(DoorRun, OneDashWordsAreNamedOnceAndTheCallGoesOn) {
  const std::string line =
      "calldoor: ignored '-node': an option starts with two dashes (--node 5); see 'calldoor "
      "--help'\n";
  {
    LayOutDoor(h, "NO");
    ASSERT_TRUE(h.Start(kCalldoor, {"-node", "5"}, kSerialSeat));
    const ExitResult result = h.WaitExit();
    EXPECT_TRUE(result.ExitedWith(0)) << result.Describe();
    EXPECT_EQ(Count(h.SysopText(), line), 1u) << h.SysopText();
    EXPECT_FALSE(h.ReadFile("calldoor.log")) << "a door without options keeps no log";
    EXPECT_NE(h.CallerOutput().find("UNAVAILABLE"), std::string::npos)
        << Printable(h.CallerOutput());
  }
  Harness socket_door;
  ASSERT_TRUE(socket_door.ok());
  LayOutDoor(socket_door, "NO");
  socket_door.Remove("COM1");
  ASSERT_TRUE(socket_door.Start(kCalldoor, {"--socket", "5", "-node", "3", "--exit-pause", "0"},
                                kSocketSeat));
  const ExitResult result = socket_door.WaitExit();
  EXPECT_TRUE(result.ExitedWith(0)) << result.Describe();
  EXPECT_EQ(Count(socket_door.SysopText(), line), 1u) << socket_door.SysopText();
  const std::string log = socket_door.ReadFile("calldoor.log").value_or("");
  EXPECT_EQ(Count(log, "node 1: " + line), 1u) << log;
}

// A door directory made by root (root:root, 0755) for the BBS's account: the door tells the
// caller in one line and the SysOp which account cannot write it and the command that mends it.
TEST_F(DoorRun, ADirectoryTheDoorsAccountCannotWriteIsNamedWithTheCommandThatMendsIt) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the door as another account (nobody)";
  if (getpwnam("nobody") == nullptr) GTEST_SKIP() << "no account 'nobody' here";
  SetUpBbsLine();
  LayOutDoor(h, "YES");
  ASSERT_EQ(chmod(h.dir().c_str(), 0755), 0);
  const auto files_before = Snapshot(h);
  ASSERT_TRUE(
      h.Start("/usr/bin/setpriv",
              {"--reuid=nobody", "--regid=nogroup", "--clear-groups", kCalldoor, "--socket", "5"},
              kSocketSeat));
  const ExitResult result = h.WaitExit();
  EXPECT_TRUE(result.ExitedWith(1)) << result.Describe();
  struct stat info = {};
  ASSERT_EQ(stat(h.dir().c_str(), &info), 0);
  EXPECT_EQ(h.SysopText(), "calldoor: " + h.dir() +
                               ": the door's account nobody cannot write the door directory "
                               "(owned by root:root, mode 0755); give it to that account with: "
                               "sudo chown -R nobody " +
                               h.dir() + "\n");
  EXPECT_EQ(h.CallerOutput(), kDoorCannotRunLine) << Printable(h.CallerOutput());
  EXPECT_EQ(Snapshot(h), files_before);
}

}  // namespace
}  // namespace brellix::e2e
