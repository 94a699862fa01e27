// Whole calls through calldoor started the ways today's BBSes start a door: the caller on the
// door's standard I/O (a pseudo-terminal, cooked with echo, that is also standard error and the
// controlling terminal), or on an inherited socket carrying telnet commands, named on the
// command line or by DOOR32.SYS. Nobody sits at the door's terminal then: nothing of the
// SysOp's screen may reach the caller, and failures go to calldoor.log.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "tests/built_programs.h"
#include "tests/caller_seats.h"
#include "tests/door_directory.h"
#include "tests/door_run_fixture.h"
#include "tests/pty_harness.h"

namespace brellix::e2e {
namespace {

const std::string kGoodbye = "Thanks for using Brellix Version 2.00\r\nReturning to the BBS\r\n";

// A DOOR32.SYS as the BBSes write it, LF or CR LF line ends.
std::string Door32Sys(const std::string& comm_type, const std::string& handle,
                      const std::string& name, const std::string& emulation,
                      const std::string& node, const std::string& end = "\r\n") {
  const std::string lines[] = {comm_type, handle,    "38400", "Synchronet BBS 3.19",
                               "12",      name,      "alias", "50",
                               "60",      emulation, node};
  std::string text;
  for (const std::string& line : lines) text += line + end;
  return text;
}

// A tune program stand-in that says it ran, and writes to its standard output and error.
std::string NoisyTune(const std::string& marker) {
  return "#!/bin/sh\necho ran > " + marker + "\necho TUNE-ON-STDOUT\necho TUNE-ON-STDERR >&2\n";
}

class BbsCall : public DoorRun {
 protected:
  void SetUp() override {
    DoorRun::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    SetUpBbsLine();
    h.WriteFile("SONGA.EXE", NoisyTune("SONGA.RAN"), 0755);
  }

  // Starts the door and waits for the first prompt; returns what came before it.
  std::string StartCall(const std::vector<std::string>& args, CallerSeat seat,
                        std::string_view until = kPrompt) {
    if (!h.Start(kCalldoor, args, seat)) return "<calldoor did not start>";
    if (!h.ExpectCaller(until)) return "<no prompt>" + Printable(h.CallerOutput());
    return h.CallerOutput().substr(0, h.CallerCursor());
  }

  // Sends `enter` (CR, CR LF, CR NUL) and returns what the caller got, up to `until`.
  std::string Enter(std::string_view enter, std::string_view until) {
    const std::size_t mark = h.CallerOutput().size();
    if (!h.WaitUntilWaiting()) return "<not waiting for input>";
    if (!h.SendCaller(enter)) return "<could not send>";
    if (!h.ExpectCaller(until)) return "<timed out>" + Printable(h.CallerOutput().substr(mark));
    return h.CallerOutput().substr(mark, h.CallerCursor() - mark);
  }

  // Nothing of the SysOp's screen, no failure line and no child's output reached the caller.
  void ExpectOnlyTheDoorsTextsReachedTheCaller() {
    const std::string& out = h.CallerOutput();
    for (const char* text : {"CALLER:", "SYSOP:", "calldoor:", "TUNE-ON-", "FROM:"}) {
      EXPECT_EQ(out.find(text), std::string::npos) << text << " in " << Printable(out);
    }
  }

  // The caller pages the SysOp (answer 1), back at the menu leaves (answer 6), and the door ends
  // with status 0. Run it under ASSERT_NO_FATAL_FAILURE.
  void PageThenLeave() {
    ASSERT_TRUE(CallerTypes("1"));
    Enter("\r", kPrompt);
    ASSERT_TRUE(CallerTypes("6"));
    Enter("\r", kGoodbye);
    EXPECT_TRUE(h.WaitExit().ExitedWith(0));
  }

  // Every file of the door directory but calldoor.log is as `before`.
  void ExpectNoFileButTheLogChanged(const std::map<std::string, std::string>& before) const {
    auto after = Snapshot(h);
    after.erase("calldoor.log");
    EXPECT_EQ(after, before);
  }

  std::vector<std::string> LogLines() const { return FileLines(h, "calldoor.log"); }
};

TEST_F(BbsCall, StandardIoCallLikeSynchronetThroughATuneToGoodbye) {
  LayOutDoor(h, "YES");
  ASSERT_EQ(StartCall({"--stdio"}, kStdio), PlainMenuBytes());
  const termios raw = h.CallerSettings();
  EXPECT_EQ(raw.c_lflag & (ECHO | ICANON | ISIG), 0u) << "the pty is raw during the call";

  ASSERT_TRUE(CallerTypes("1"));
  EXPECT_EQ(
      Enter("\r\n", kPrompt),
      "\r\n\fPlease wait.... I am now playing William Tell Overture....\f" + PlainMenuBytes());
  EXPECT_TRUE(h.ReadFile("SONGA.RAN").has_value()) << "the tune ran";
  ASSERT_TRUE(CallerTypes("6"));
  EXPECT_EQ(Enter(std::string("\r\0", 2), kGoodbye), "\r\n\f" + kGoodbye);

  const ExitResult result = h.WaitExit();
  EXPECT_TRUE(result.ExitedWith(0)) << result.Describe();
  EXPECT_EQ(h.CallerOutput().substr(h.CallerCursor()), "") << "nothing after the goodbye";
  ExpectOnlyTheDoorsTextsReachedTheCaller();
  ExpectSettingsPutBack();
  EXPECT_FALSE(h.ReadFile("calldoor.log").has_value()) << "nothing failed, nothing logged";
}

// WWIV's default: the raw telnet connection itself, commands and all.
TEST_F(BbsCall, SocketCallWithTelnetCommandsAndBothTelnetLineEnds) {
  LayOutDoor(h, "YES", {.port = "COM0:"});
  ASSERT_TRUE(h.Start(kCalldoor, {"--socket", "5"}, kSocket));
  // The client's opening negotiation, before the door has sent anything.
  const std::string negotiation = {'\xff', '\xfd', '\x01', '\xff', '\xfb', '\x03', '\xff',
                                   '\xfa', '\x18', '\x00', 'X',    'T',    'E',    'R',
                                   'M',    '\xff', '\xf0', '\xff', '\xfb', '\x1f'};
  ASSERT_TRUE(h.SendCaller(negotiation));
  ASSERT_TRUE(h.ExpectCaller(kPrompt));
  EXPECT_EQ(h.CallerOutput(), PlainMenuBytes());

  // An answer off the menu, with a command between the key and Enter: the colour menu comes.
  ASSERT_TRUE(CallerTypes("7"));
  ASSERT_TRUE(h.SendCaller("\xff\xf1"));
  EXPECT_EQ(Enter("\r\n", kPrompt), "\r\n\f\f" + AnsiMenuBytes());
  ASSERT_TRUE(CallerTypes("6"));
  EXPECT_EQ(Enter(std::string("\r\0", 2), kGoodbye), "\r\n\f" + kGoodbye);
  const ExitResult result = h.WaitExit();
  EXPECT_TRUE(result.ExitedWith(0)) << result.Describe();
  ExpectOnlyTheDoorsTextsReachedTheCaller();
  EXPECT_EQ(h.SysopOutput(), "") << "standard error got " << Printable(h.SysopOutput());
}

// Synchronet's socket doors: the descriptor is in DOOR32.SYS; the call is read from it alone.
TEST_F(BbsCall, Door32NamingTheInheritedSocketRunsTheCallInColourWithItsNode) {
  LayOutDoor(h, "YES");
  h.Remove("DOOR.SYS");
  h.WriteFile("door32.sys", Door32Sys("2", "5", "Smith, John", "1", "3"));
  const std::string page =
      "printf '%s|%s|%s|%s' \"$BRELLIX_CALLER\" \"$BRELLIX_LOCATION\" "
      "\"$BRELLIX_NODE\" \"$BRELLIX_ANSWER\" > PAGED.TXT";
  ASSERT_EQ(StartCall({"--door32", "door32.sys", "--page-command", page}, kSocket),
            "\f" + AnsiMenuBytes());
  ASSERT_TRUE(CallerTypes("1"));
  ASSERT_NE(Enter("\r", kPrompt).find("William Tell"), std::string::npos);
  ASSERT_TRUE(CallerTypes("6"));
  Enter("\r", kGoodbye);
  EXPECT_TRUE(h.WaitExit().ExitedWith(0));
  EXPECT_EQ(h.ReadFile("PAGED.TXT"), "Smith, John||3|1");
  EXPECT_EQ(h.SysopOutput(), "");
}

// ENiGMA½ writes 2 with no handle for a door on standard I/O; WWIV writes 0 with a live one.
TEST_F(BbsCall, Door32WithoutALiveSocketMeansStandardIo) {
  LayOutDoor(h, "YES");
  h.Remove("DOOR.SYS");
  h.WriteFile("DOOR32.SYS", Door32Sys("2", "-1", "", "0", "2", "\n"));
  ASSERT_EQ(StartCall({"--door32", "DOOR32.SYS"}, kStdio), PlainMenuBytes());
  ASSERT_TRUE(CallerTypes("6"));
  EXPECT_EQ(Enter("\r\n", kGoodbye), "\r\n\f" + kGoodbye);
  EXPECT_TRUE(h.WaitExit().ExitedWith(0));
  ExpectSettingsPutBack();
}

TEST_F(BbsCall, DropOptionAndNodeOptionReplaceConfigDatsDropFile) {
  LayOutDoor(h, "YES");
  h.MakeDir("node2");
  h.WriteFile("node2/DOOR.SYS", DoorSys({.name = "NODE TWO CALLER", .location = "Dover"}));
  h.Remove("DOOR.SYS");
  ASSERT_EQ(StartCall({"--stdio", "--drop", "node2/DOOR.SYS", "--node", "2", "--page-command",
                       "printf '%s|%s' \"$BRELLIX_CALLER\" \"$BRELLIX_NODE\" > PAGED.TXT"},
                      kStdio),
            PlainMenuBytes());
  ASSERT_NO_FATAL_FAILURE(PageThenLeave());
  EXPECT_EQ(h.ReadFile("PAGED.TXT"), "NODE TWO CALLER|2");
}

const std::string kChatEnd =
    "\r\nSYSOP HAS ENDED CHAT, NOW RETURNING YOU TO THE BBS\r\n"
    "Thanks for using BRELLIX VERSION 2.00\r\n"
    "Returning you to the BBS...........\r\n";

class BbsChat : public BbsCall, public ::testing::WithParamInterface<CallerSeat::Kind> {};

// The caller opens the chat and ends it with EXIT, each Enter as a different client sends it.
TEST_P(BbsChat, CallerChatsAndEndsItWithExit) {
  LayOutDoor(h, "YES", {.graphics = "GR"});
  const bool socket = GetParam() == CallerSeat::kSocket;
  const CallerSeat seat = socket ? kSocket : kStdio;
  ASSERT_EQ(StartCall(LineWords(seat), seat), "\f" + AnsiMenuBytes());
  ASSERT_TRUE(CallerTypes("a"));
  EXPECT_EQ(
      Enter(std::string("\r\0", 2), "May I help you?\r\n\r\n"),
      "\r\n\f\f\x1b[0;1mThe SysOp has brought you into chat!!\r\n\r\nMay I help you?\r\n\r\n");
  ASSERT_TRUE(CallerTypes("hi"));
  EXPECT_EQ(Enter("\r\n", "\r\n"), "\r\n");
  ASSERT_TRUE(CallerTypes("exit"));
  EXPECT_EQ(Enter("\r", "the BBS...........\r\n"), kChatEnd);
  const ExitResult result = h.WaitExit();
  EXPECT_TRUE(result.ExitedWith(0)) << result.Describe();
  ExpectOnlyTheDoorsTextsReachedTheCaller();
  if (!socket) ExpectSettingsPutBack();
}

INSTANTIATE_TEST_SUITE_P(Seats, BbsChat, ::testing::Values(CallerSeat::kStdio, CallerSeat::kSocket),
                         [](const auto& info) {
                           return info.param == CallerSeat::kStdio ? "Stdio" : "Socket";
                         });

// A run-time failure in the middle of a call: the drop file gone when the menu comes back.
TEST_F(BbsCall, FailureMidCallIsLoggedNotSentAndThePtyIsPutBack) {
  LayOutDoor(h, "YES");
  h.WriteFile("SONGA.EXE", "#!/bin/sh\nrm -f DOOR.SYS\n", 0755);
  ASSERT_EQ(StartCall({"--stdio", "--node", "6"}, kStdio), PlainMenuBytes());
  ASSERT_TRUE(CallerTypes("1"));
  ASSERT_TRUE(h.WaitUntilWaiting());
  ASSERT_TRUE(h.SendCaller("\r"));
  const ExitResult result = h.WaitExit();
  EXPECT_TRUE(result.ExitedWith(1)) << result.Describe();
  const std::vector<std::string> lines = LogLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("node 6: calldoor: DOOR.SYS: "), std::string::npos) << lines[0];
  ExpectOnlyTheDoorsTextsReachedTheCaller();
  ExpectSettingsPutBack();
}

struct PortCase {
  const char* name;
  CallerSeat seat;
  const char* page_state;
  const char* port;
};

void PrintTo(const PortCase& c, std::ostream* os) { *os << c.name; }

class BbsUnsupportedPort : public BbsCall, public ::testing::WithParamInterface<PortCase> {};

// A drop file naming a port the door does not support, with the caller on the door's standard
// I/O or a socket: the caller hears one line, the log says why in one line, status 1, and no
// file but the log changes (PAGE.DAT is not rewritten).
TEST_P(BbsUnsupportedPort, TellsTheCallerAndTheLogInOneLineEach) {
  const PortCase& c = GetParam();
  LayOutDoor(h, c.page_state, {.port = c.port});
  h.WriteFile("PAGE.DAT", c.page_state);  // a rewrite would add the line end
  const auto files_before = Snapshot(h);
  ASSERT_TRUE(h.Start(kCalldoor, LineWords(c.seat), c.seat));
  const ExitResult result = h.WaitExit();
  EXPECT_TRUE(result.ExitedWith(1)) << result.Describe();
  EXPECT_TRUE(h.ExpectCaller("please tell the SysOp.\r\n")) << Printable(h.CallerOutput());
  EXPECT_EQ(h.CallerOutput(),
            "The page door is not set up for this line, please tell the SysOp.\r\n")
      << Printable(h.CallerOutput());
  const std::vector<std::string> lines = LogLines();
  ASSERT_EQ(lines.size(), 1u) << h.ReadFile("calldoor.log").value_or("");
  EXPECT_NE(lines[0].find("node 1: calldoor: DOOR.SYS: names the port " + std::string(c.port) +
                          ", which the door does not support"),
            std::string::npos)
      << lines[0];
  ExpectNoFileButTheLogChanged(files_before);
  ExpectSettingsPutBack();
}

INSTANTIATE_TEST_SUITE_P(Ports, BbsUnsupportedPort,
                         ::testing::Values(PortCase{"Com5OnStandardIo", kStdio, "YES", "COM5:"},
                                           PortCase{"Com8OnASocket", kSocket, "YES", "COM8:"},
                                           PortCase{"Com6WithPagingOff", kStdio, "NO", "COM6:"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct HangUpCase {
  const char* name;
  CallerSeat seat;
  bool in_chat;
};

void PrintTo(const HangUpCase& c, std::ostream* os) { *os << c.name; }

class BbsCallerHangsUp : public BbsCall, public ::testing::WithParamInterface<HangUpCase> {};

TEST_P(BbsCallerHangsUp, TheDoorEndsAtOnce) {
  LayOutDoor(h, "YES");
  ASSERT_EQ(StartCall(LineWords(GetParam().seat), GetParam().seat), PlainMenuBytes());
  if (GetParam().in_chat) {
    ASSERT_TRUE(CallerTypes("A"));
    ASSERT_NE(Enter("\r\n", "May I help you?\r\n\r\n").find("brought you into chat"),
              std::string::npos);
    ASSERT_TRUE(CallerTypes("HELLO"));
  }
  h.HangUpCaller();
  const ExitResult result = h.WaitExit(milliseconds(3000));
  EXPECT_FALSE(result.timed_out) << "the door kept running after the caller hung up";
  EXPECT_FALSE(result.signaled) << result.Describe();
  // A hang-up shows as end of input or as SIGHUP, whichever the door sees first.
  EXPECT_TRUE(result.ExitedWith(0) || result.ExitedWith(128 + SIGHUP)) << result.Describe();
}

INSTANTIATE_TEST_SUITE_P(Moments, BbsCallerHangsUp,
                         ::testing::Values(HangUpCase{"StdioAtThePrompt", kStdio, false},
                                           HangUpCase{"StdioInChat", kStdio, true},
                                           HangUpCase{"SocketAtThePrompt", kSocket, false},
                                           HangUpCase{"SocketInChat", kSocket, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ENiGMA½: the caller gone, the door gets SIGHUP and nothing else; reads see no end of file.
class BbsSighupAlone : public BbsCall, public ::testing::WithParamInterface<bool> {};

TEST_P(BbsSighupAlone, EndsTheDoorAndPutsThePtyBack) {
  LayOutDoor(h, "YES");
  ASSERT_EQ(StartCall({"--stdio"}, kStdio), PlainMenuBytes());
  if (GetParam()) {
    ASSERT_TRUE(CallerTypes("a"));
    Enter("\r", "May I help you?\r\n\r\n");
  }
  ASSERT_TRUE(h.WaitUntilWaiting());
  h.Signal(SIGHUP);
  const ExitResult result = h.WaitExit(milliseconds(3000));
  EXPECT_TRUE(result.ExitedWith(128 + SIGHUP)) << result.Describe();
  ExpectSettingsPutBack();
}

INSTANTIATE_TEST_SUITE_P(Moments, BbsSighupAlone, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "InChat" : "AtThePrompt"; });

TEST_F(BbsCall, PageCommandGetsAHostileNameInItsEnvironmentAndRunsNothingOfIt) {
  const std::string name = "$(touch PWNED) `touch PWNED2` 'q' \"dq\"; touch PWNED3";
  LayOutDoor(h, "YES", {.name = name, .location = "Dover"});
  ASSERT_EQ(StartCall({"--stdio", "--page-command",
                       "printf '%s' \"$BRELLIX_CALLER\" > NAME.TXT; ls /proc/$$/fd > FDS.TXT"},
                      kStdio),
            PlainMenuBytes());
  ASSERT_NO_FATAL_FAILURE(PageThenLeave());
  for (int i = 0; i < 100 && !h.ReadFile("FDS.TXT").has_value(); ++i) usleep(10000);
  EXPECT_EQ(h.ReadFile("NAME.TXT"), name);
  for (const char* file : {"PWNED", "PWNED2", "PWNED3"}) {
    EXPECT_FALSE(h.ReadFile(file).has_value()) << file;
  }
  // Standard input, output and error, and the shell's own for reading its directory at most.
  const std::string fds = h.ReadFile("FDS.TXT").value_or("");
  EXPECT_TRUE(fds == "0\n1\n2\n" || fds == "0\n1\n10\n2\n") << fds;
}

TEST_F(BbsCall, PageCommandThatHangsOrFailsLetsTheDoorGoOn) {
  LayOutDoor(h, "YES");
  h.WriteFile("SONGB.EXE", NoisyTune("SONGB.RAN"), 0755);
  ASSERT_EQ(StartCall({"--stdio", "--page-command",
                       "echo paged $BRELLIX_ANSWER; no-such-command-brellix; sleep 30"},
                      kStdio),
            PlainMenuBytes());
  ASSERT_TRUE(CallerTypes("1"));
  Enter("\r", kPrompt);
  ASSERT_TRUE(CallerTypes("3"));
  Enter("\r", kPrompt);  // the first command still sleeps: this page starts none
  ASSERT_TRUE(CallerTypes("6"));
  Enter("\r", kGoodbye);
  const ExitResult result = h.WaitExit();
  EXPECT_TRUE(result.ExitedWith(0)) << result.Describe();
  EXPECT_TRUE(h.ReadFile("SONGB.RAN").has_value());
  const std::string log = h.ReadFile("calldoor.log").value_or("");
  EXPECT_NE(log.find("paged 1\n"), std::string::npos) << log;
  EXPECT_NE(log.find("no-such-command-brellix"), std::string::npos) << "the shell's complaint";
  EXPECT_EQ(log.find("paged 3"), std::string::npos) << log;
  EXPECT_NE(log.find("node 1: page command still running: none started for this page\n"),
            std::string::npos)
      << log;
  ExpectOnlyTheDoorsTextsReachedTheCaller();
}

struct BadStart {
  const char* name;
  std::vector<std::string> args;
  const char* door32;  // nullptr: no DOOR32.SYS file
  std::string logged;  // what the log line says after its time and node
};

void PrintTo(const BadStart& c, std::ostream* os) { *os << c.name; }

class BbsBadStart : public BbsCall, public ::testing::WithParamInterface<BadStart> {};

TEST_P(BbsBadStart, OneLineInTheLogStatusOneNothingSentNoFileChanged) {
  LayOutDoor(h, "YES");
  h.WriteFile("PAGE.DAT", "YES");  // a door that got as far as paging would rewrite it
  if (GetParam().door32 != nullptr) h.WriteFile("DOOR32.SYS", GetParam().door32);
  const auto files_before = Snapshot(h);
  ASSERT_TRUE(h.Start(kCalldoor, GetParam().args, kStdio));
  const ExitResult result = h.WaitExit();
  EXPECT_TRUE(result.ExitedWith(1)) << result.Describe();
  EXPECT_EQ(h.CallerOutput(), "") << Printable(h.CallerOutput());
  const std::vector<std::string> lines = LogLines();
  ASSERT_EQ(lines.size(), 1u) << h.ReadFile("calldoor.log").value_or("");
  EXPECT_TRUE(std::regex_match(lines[0], std::regex("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d "
                                                    "node \\d+: (.*)")))
      << lines[0];
  EXPECT_TRUE(lines[0].ends_with(GetParam().logged)) << lines[0];
  ExpectNoFileButTheLogChanged(files_before);
  ExpectSettingsPutBack();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BbsBadStart,
    ::testing::Values(
        BadStart{"SocketNotOpen",
                 {"--socket", "9"},
                 nullptr,
                 "node 1: calldoor: socket 9: Bad file descriptor"},
        BadStart{"SocketThatIsAFile",
                 {"--socket", "0"},
                 nullptr,
                 "node 1: calldoor: socket 0: Socket operation on non-socket"},
        BadStart{"Door32Missing",
                 {"--door32", "DOOR32.SYS", "--node", "4"},
                 nullptr,
                 "node 4: calldoor: --door32 DOOR32.SYS: No such file or directory"},
        BadStart{"Door32Short",
                 {"--door32", "DOOR32.SYS"},
                 "2\r\n5\r\n38400\r\n",
                 "node 1: calldoor: --door32 DOOR32.SYS: holds only 3 of the 11 lines needed"},
        BadStart{"Door32Binary",
                 {"--door32", "DOOR32.SYS", "--stdio"},
                 "\x7f"
                 "ELF\x02\x01\x01\x01\x02\x03\x04\x05\x06\x07\x08\x0e\x0f",
                 "node 1: calldoor: --door32 DOOR32.SYS: is not a text file"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BbsCall, UnknownOptionIsOneLineAndStatusOneBeforeAnythingIsTouched) {
  LayOutDoor(h, "YES");
  h.WriteFile("PAGE.DAT", "YES");
  const auto files_before = Snapshot(h);
  ASSERT_TRUE(h.Start(kCalldoor, {"--stdio", "--nod", "3"}));
  const ExitResult result = h.WaitExit();
  EXPECT_TRUE(result.ExitedWith(1)) << result.Describe();
  EXPECT_EQ(h.SysopText(), "calldoor: unknown option '--nod' (see 'calldoor --help')\n");
  EXPECT_EQ(Snapshot(h), files_before);
  EXPECT_EQ(h.CallerOutput(), "");
}

}  // namespace
}  // namespace brellix::e2e
