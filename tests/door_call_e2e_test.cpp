// Whole calls through calldoor: menus, answers, tunes, chat, hang-ups and a caller's line full
// of junk, the caller on one pseudo-terminal and the SysOp at another.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "tests/built_programs.h"
#include "tests/door_directory.h"
#include "tests/door_run_fixture.h"
#include "tests/pseudo_random_bytes.h"
#include "tests/pty_harness.h"

namespace brellix::e2e {
namespace {

constexpr char kBs = '\b';
constexpr char kBackspaceKey = '\x7f';  // what a terminal's Backspace key sends
const std::string kErase = "\b \b";

// A tune program stand-in: records how many arguments it got, then does `more`.
std::string TuneScript(const std::string& marker, const std::string& more = "") {
  return "#!/bin/sh\necho $# > " + marker + "\n" + more;
}

// A stand-in tune that plays until the test writes the file GO (5 s at most, should the test
// fail first).
std::string TuneUntilGo(const std::string& marker) {
  return TuneScript(marker,
                    "i=0\nwhile [ ! -e GO ] && [ $i -lt 500 ]; do sleep 0.01; i=$((i+1)); done\n");
}

class DoorCall : public DoorRun {
 protected:
  void SetUp() override {
    DoorRun::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    h.WriteFile("SONGA.EXE", TuneScript("SONGA.RAN"), 0755);
    h.WriteFile("SONGB.EXE", TuneScript("SONGB.RAN"), 0755);
    h.WriteFile("SONGC.EXE", TuneScript("SONGC.RAN"), 0755);
  }

  // Starts a paging-on call and waits for the first prompt; returns what came before it.
  std::string StartCall(const Call& call) {
    LayOutDoor(h, "YES", call);
    if (!h.Start(kCalldoor)) return "<calldoor did not start>";
    if (!h.ExpectCaller(kPrompt)) return "<no prompt>" + Printable(h.CallerOutput());
    mark = h.CallerCursor();
    return h.CallerOutput().substr(0, mark);
  }

  // Types `keys` one at a time, on the line or at the SysOp's keyboard, each time waiting for
  // the echo the caller gets, so that each key is a chunk of its own.
  bool Type(std::string_view keys, bool at_keyboard = false) {
    for (char key : keys) {
      if (!h.WaitUntilWaiting()) return false;
      if (!(at_keyboard ? h.SendKeys(std::string(1, key)) : h.SendCaller(std::string(1, key))))
        return false;
      const bool erase = key == kBs || key == kBackspaceKey;
      const char shown = static_cast<char>(std::toupper(static_cast<unsigned char>(key)));
      if (erase && !h.ExpectCaller(kErase)) return false;
      if (key >= 32 && key < 127 && !h.ExpectCaller(std::string(1, shown))) return false;
    }
    return true;
  }

  // Ends the line with Enter (from the caller, or from the SysOp) and returns what the caller
  // received after it, up to and including `until`.
  std::string Enter(std::string_view until, bool at_keyboard = false) {
    mark = h.CallerOutput().size();
    if (!h.WaitUntilWaiting()) return "<not waiting for input>";
    if (!(at_keyboard ? h.SendKeys("\r") : h.SendCaller("\r"))) return "<could not send>";
    if (!h.ExpectCaller(until)) return "<timed out>" + h.CallerOutput().substr(mark);
    return h.CallerOutput().substr(mark, h.CallerCursor() - mark);
  }

  // What the SysOp's screen shows after it was last cleared.
  std::string ScreenSinceClear() const {
    const std::string& out = h.SysopOutput();
    const auto clear = out.rfind("\x1b[2J");
    return PlainText(clear == std::string::npos ? out : out.substr(clear));
  }

  std::size_t mark = 0;
};

std::string LocalPlainMenu() {
  std::string text = "\n";
  for (auto line : kBannerLines) text += std::string(line) + "\n";
  text += "\n\n" + kHeading + "\n\n";
  for (auto line : kPlainLines) text += std::string(line) + "\n";
  return text + "\n";
}

const std::string kLocalPrompt =
    "\nCALLER: JOHN Q PUBLIC                       FROM: Springfield\n"
    "SYSOP: PRESS 'A' AND (ENTER) TO ENTER CHAT MODE!\n";

TEST_F(DoorCall, PlainCallThroughTunesWrongAnswersAndAnEraseToGoodbye) {
  ASSERT_EQ(StartCall({}), PlainMenuBytes());
  // The prompt line's end too: a reader may see the text before the line end the terminal adds.
  ASSERT_TRUE(h.ExpectSysop("CHAT MODE!"));
  ASSERT_TRUE(h.ExpectSysop("\n"));
  EXPECT_EQ(h.SysopText(), "\n\n\n" + LocalPlainMenu() + kLocalPrompt);

  struct Step {
    const char* keys;
    std::string caller_gets;  // after Enter, up to the next prompt
  };
  const Step steps[] = {
      {"1",
       "\r\n\fPlease wait.... I am now playing William Tell Overture....\f" + PlainMenuBytes()},
      {"3", "\r\n\fPlease wait.... I am now playing a Battle song for the SysOp....\f" +
                PlainMenuBytes()},
      {"4", "\r\n\fPlease wait.... I am now WARNING the SysOp....\f" + PlainMenuBytes()},
      // No SONGD.EXE in the directory: the notice, then the menu again.
      {"5", "\r\n\fPlease wait.... I am now playing Popeye's theme song for the SysOp....\f" +
                PlainMenuBytes()},
      {"", "\r\n\fHay, thats not on the Menu!!!!\r\n\f" + PlainMenuBytes()},
      // Not on the menu: straight to the colour menu, without the loop head's form feed.
      {"7", "\r\n\f\f" + AnsiMenuBytes()},
      {" 1", "\r\n\f\f" + AnsiMenuBytes()},
      // Back at the loop head the plain menu returns.
      {"", "\r\n\fHay, thats not on the Menu!!!!\r\n\f" + PlainMenuBytes()},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string("answer \"") + step.keys + "\"");
    ASSERT_TRUE(Type(step.keys));
    EXPECT_EQ(Enter(kPrompt), step.caller_gets);
  }
  for (const char* marker : {"SONGA.RAN", "SONGB.RAN", "SONGC.RAN"}) {
    EXPECT_EQ(h.ReadFile(marker), "0\n") << marker << " started without arguments, once";
  }
  EXPECT_NE(h.SysopText().find("SONGD.EXE"), std::string::npos) << "the missing tune is named";

  // 5, erase, 6: the caller sees the erase and the answer is 6.
  ASSERT_TRUE(Type("5\b6"));
  EXPECT_EQ(Enter("Returning to the BBS\r\n"),
            "\r\n\fThanks for using Brellix Version 2.00\r\nReturning to the BBS\r\n");
  const ExitResult result = h.WaitExit();
  EXPECT_TRUE(result.ExitedWith(0)) << result.Describe();
  EXPECT_EQ(h.CallerOutput().substr(h.CallerCursor()), "") << "nothing after the goodbye";
  EXPECT_NE(h.SysopText().find("5\b \b\n6\n"), std::string::npos) << "the local erase";
  ExpectSettingsPutBack();
}

struct ChatCase {
  const char* name;
  bool graphics;
  bool sysop_ends;
  const char* ending_keys;  // typed by the side that ends the chat
  const char* ending_echo;  // what the caller sees of them
  const char* local_echo;   // what the SysOp's screen shows of them
};

void PrintTo(const ChatCase& c, std::ostream* os) { *os << c.name; }

class Chat : public DoorCall, public ::testing::WithParamInterface<ChatCase> {};

TEST_P(Chat, EitherSideEndsItWithExit) {
  const ChatCase& c = GetParam();
  const std::string first = StartCall({.graphics = c.graphics ? "GR" : "NG"});
  ASSERT_EQ(first, c.graphics ? "\f" + AnsiMenuBytes() : PlainMenuBytes());

  // Lower-case a from the caller opens the chat.
  ASSERT_TRUE(Type("a"));
  EXPECT_EQ(Enter("May I help you?\r\n\r\n"), "\r\n\f" + Greeting(c.graphics));

  // The other side talks; then the ending side types a near miss and the real thing.
  ASSERT_TRUE(Type("hi there", !c.sysop_ends));
  EXPECT_EQ(Enter("\r\n", !c.sysop_ends), "\r\n");
  ASSERT_TRUE(Type("exit ", c.sysop_ends));
  EXPECT_EQ(Enter("\r\n", c.sysop_ends), "\r\n");
  mark = h.CallerOutput().size();
  ASSERT_TRUE(Type(c.ending_keys, c.sysop_ends));
  EXPECT_EQ(h.CallerOutput().substr(mark), c.ending_echo);
  EXPECT_EQ(Enter("the BBS...........\r\n", c.sysop_ends), kChatEnd);

  const ExitResult result = h.WaitExit();
  EXPECT_TRUE(result.ExitedWith(0)) << result.Describe();
  EXPECT_EQ(ScreenSinceClear(),
            "SYSOP: TO EXIT CHAT MODE TYPE IN (EXIT) ON A LINE BY ITSELF THEN PRESS (ENTER)\n"
            "The SysOp has brought you into chat!!\n"
            "May I help you?\n"
            "\nHI THERE\nEXIT \n" +
                std::string(c.local_echo) +
                "\nSYSOP HAS ENDED CHAT, NOW RETURNING YOU TO THE BBS...\n"
                "Thanks for using the BRELLIX VERSION 2.00\n"
                "Returning you to the BBS...........\n");
  if (!c.graphics) {
    EXPECT_EQ(h.CallerOutput().find('\x1b'), std::string::npos) << "no colour without GR";
  }
  ExpectSettingsPutBack();
}

INSTANTIATE_TEST_SUITE_P(
    Sides, Chat,
    ::testing::Values(ChatCase{"CallerEndsInColour", true, false, "exit", "EXIT", "EXIT"},
                      // The erase reaches the caller only; the local screen keeps the X.
                      ChatCase{"SysOpEndsAfterAnErase", false, true, "EXIX\x7fT", "EXIX\b \bT",
                               "EXIXT"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DoorCall, SysOpAnswersAtTheKeyboard) {
  ASSERT_EQ(StartCall({}), PlainMenuBytes());
  ASSERT_TRUE(Type("A", true));
  EXPECT_EQ(Enter("May I help you?\r\n\r\n", true), "\r\n\f" + Greeting(false));
  ASSERT_TRUE(h.ExpectSysop("May I help you?"));
  ASSERT_TRUE(Type("EXIT", true));
  EXPECT_EQ(Enter("the BBS...........\r\n", true), kChatEnd);
  EXPECT_TRUE(h.WaitExit().ExitedWith(0));
  ExpectSettingsPutBack();
}

TEST_F(DoorCall, SysOpBeepAnswerSoundsAndTheMenuComesBack) {
  ASSERT_EQ(StartCall({}), PlainMenuBytes());
  ASSERT_TRUE(Type("2", true));
  // Eighteen beeps take a few seconds.
  mark = h.CallerOutput().size();
  ASSERT_TRUE(h.SendKeys("\r"));
  ASSERT_TRUE(h.ExpectCaller(kPrompt, milliseconds(20000)));
  EXPECT_EQ(h.CallerOutput().substr(mark),
            "\r\n\fPlease wait.... I am now beeping the SysOp....\f" + PlainMenuBytes());
  ASSERT_TRUE(Type("6"));
  EXPECT_EQ(Enter("Returning to the BBS\r\n"),
            "\r\n\fThanks for using Brellix Version 2.00\r\nReturning to the BBS\r\n");
  EXPECT_TRUE(h.WaitExit().ExitedWith(0));
}

TEST_F(DoorCall, LocalModeCallIsTheSysOpAlone) {
  LayOutDoor(h, "YES", {.port = "COM0:"});
  ASSERT_TRUE(h.Start(kCalldoor));
  // The prompt line's end too: a reader may see the text before the line end the terminal adds.
  ASSERT_TRUE(h.ExpectSysop("CHAT MODE!"));
  ASSERT_TRUE(h.ExpectSysop("\n"));
  EXPECT_EQ(h.SysopText(), "\n\n\n" + LocalPlainMenu() + kLocalPrompt);
  ASSERT_TRUE(h.WaitUntilWaiting());
  ASSERT_TRUE(h.SendKeys("6"));
  ASSERT_TRUE(h.ExpectSysop("6"));
  ASSERT_TRUE(h.SendKeys("\r"));
  const ExitResult result = h.WaitExit();
  EXPECT_TRUE(result.ExitedWith(0)) << result.Describe();
  EXPECT_EQ(h.CallerOutput(), "") << Printable(h.CallerOutput());
  ExpectSettingsPutBack();
}

TEST_F(DoorCall, PagingOnRewritesALowerCasePageDatInPlace) {
  LayOutDoor(h, "YES", {});
  h.Remove("PAGE.DAT");
  h.WriteFile("page.dat", " YES,and more\r\nNO\r\n");
  ASSERT_TRUE(h.Start(kCalldoor));
  ASSERT_TRUE(h.ExpectCaller(kPrompt));
  EXPECT_EQ(h.ReadFile("page.dat"), "YES\r\n");
  EXPECT_EQ(h.ListDir(), (std::vector<std::string>{"COM1", "CONFIG.DAT", "DOOR.SYS", "SONGA.EXE",
                                                   "SONGB.EXE", "SONGC.EXE", "page.dat"}));
  ASSERT_TRUE(Type("6"));
  Enter("Returning to the BBS\r\n");
  EXPECT_TRUE(h.WaitExit().ExitedWith(0));
}

TEST_F(DoorCall, DropFileInAFolderFoundWhateverTheLetterCase) {
  LayOutDoor(h, "YES", {});
  h.Remove("DOOR.SYS");
  h.MakeDir("NODE1");
  h.WriteFile("NODE1/DOOR.SYS", DoorSys({.name = "ADA LOVELACE", .location = "London, UK"}));
  h.WriteFile("CONFIG.DAT", "BRELLIX\r\nnode1/door.sys\r\nUNUSED\r\nUNUSED\r\n");
  ASSERT_TRUE(h.Start(kCalldoor));
  ASSERT_TRUE(h.ExpectCaller(kPrompt));
  EXPECT_TRUE(h.ExpectSysop("CALLER: ADA LOVELACE                       FROM: London"));
  ASSERT_TRUE(Type("6"));
  Enter("Returning to the BBS\r\n");
  EXPECT_TRUE(h.WaitExit().ExitedWith(0));
}

struct KeyCase {
  const char* name;
  const char* keys;  // what the SysOp's terminal sends for the key
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class SysOpExtendedKey : public DoorCall, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(SysOpExtendedKey, IsDroppedWithoutEcho) {
  ASSERT_EQ(StartCall({}), PlainMenuBytes());
  ASSERT_TRUE(h.WaitUntilWaiting());
  ASSERT_TRUE(h.SendKeys(GetParam().keys));
  ASSERT_TRUE(Type("6", true));
  EXPECT_EQ(h.CallerOutput().substr(mark), "6") << "only the 6 is echoed";
  EXPECT_EQ(Enter("Returning to the BBS\r\n", true),
            "\r\n\fThanks for using Brellix Version 2.00\r\nReturning to the BBS\r\n");
  EXPECT_TRUE(h.WaitExit().ExitedWith(0));
}

INSTANTIATE_TEST_SUITE_P(Keys, SysOpExtendedKey,
                         ::testing::Values(KeyCase{"ArrowUp", "\x1b[A"},
                                           KeyCase{"FunctionKeyOne", "\x1bOP"},
                                           KeyCase{"Delete", "\x1b[3~"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct SpeedCase {
  const char* name;
  const char* speed_item;
  speed_t line_runs_at;
};

void PrintTo(const SpeedCase& c, std::ostream* os) { *os << c.name; }

class LineSpeed : public DoorCall, public ::testing::WithParamInterface<SpeedCase> {};

TEST_P(LineSpeed, FollowsTheDropFileAndIsPutBackAfterTheCall) {
  ASSERT_EQ(StartCall({.speed = GetParam().speed_item}), PlainMenuBytes());
  const termios during = h.CallerSettings();
  EXPECT_EQ(cfgetospeed(&during), GetParam().line_runs_at);
  EXPECT_EQ(during.c_lflag & (ICANON | ECHO | ISIG), 0u) << "the line is raw during the call";
  ASSERT_TRUE(Type("6"));
  Enter("Returning to the BBS\r\n");
  EXPECT_TRUE(h.WaitExit().ExitedWith(0));
  ExpectSettingsPutBack();
}

INSTANTIATE_TEST_SUITE_P(Speeds, LineSpeed,
                         ::testing::Values(SpeedCase{"Listed", "9600", B9600},
                                           SpeedCase{"AboveSixteenBits", "57600", B57600},
                                           // The UART divisor for 16800 gives 19200.
                                           SpeedCase{"SixteenEightHundred", "16800", B19200},
                                           SpeedCase{"NotListed", "28800", B300},
                                           SpeedCase{"FollowedByText", "2400 bps", B300}),
                         [](const auto& info) { return std::string(info.param.name); });

struct HangUpCase {
  const char* name;
  bool in_chat;
};

void PrintTo(const HangUpCase& c, std::ostream* os) { *os << c.name; }

class CallerHangsUp : public DoorCall, public ::testing::WithParamInterface<HangUpCase> {};

TEST_P(CallerHangsUp, TheDoorEndsAndPutsTheTerminalBack) {
  ASSERT_EQ(StartCall({}), PlainMenuBytes());
  if (GetParam().in_chat) {
    ASSERT_TRUE(Type("A"));
    ASSERT_EQ(Enter("May I help you?\r\n\r\n"), "\r\n\f" + Greeting(false));
    ASSERT_TRUE(Type("HELLO"));
  }
  h.HangUpCaller();
  const ExitResult result = h.WaitExit(milliseconds(3000));
  EXPECT_FALSE(result.timed_out) << "the door kept running after the caller hung up";
  EXPECT_FALSE(result.signaled) << result.Describe();
  EXPECT_TRUE(SameSettings(h.SysopSettings(), sysop_before)) << "the SysOp's terminal";
}

INSTANTIATE_TEST_SUITE_P(Moments, CallerHangsUp,
                         ::testing::Values(HangUpCase{"AtThePrompt", false},
                                           HangUpCase{"InChat", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Waits, bounded, for a file to appear in the door directory.
bool WaitForFile(Harness& h, const std::string& name) {
  for (int i = 0; i < 500; ++i) {
    if (h.ReadFile(name)) return true;
    h.Pump(milliseconds(10));
  }
  return false;
}

TEST_F(DoorCall, HangUpWhileATunePlaysEndsTheDoorAtTheNextMenu) {
  h.WriteFile("SONGA.EXE", TuneUntilGo("SONGA.RAN"), 0755);
  ASSERT_EQ(StartCall({}), PlainMenuBytes());
  ASSERT_TRUE(Type("1"));
  mark = h.CallerOutput().size();
  ASSERT_TRUE(h.SendCaller("\r"));
  ASSERT_TRUE(WaitForFile(h, "SONGA.RAN"));
  h.HangUpCaller();
  h.WriteFile("GO", "");

  const ExitResult result = h.WaitExit(milliseconds(3000));
  EXPECT_FALSE(result.timed_out) << "the door kept sending the menu to nobody";
  EXPECT_FALSE(result.signaled) << result.Describe();
  EXPECT_TRUE(SameSettings(h.SysopSettings(), sysop_before)) << "the SysOp's terminal";
}

TEST_F(DoorCall, DropFileDeletedBetweenCyclesEndsThroughTheFailurePath) {
  h.WriteFile("SONGA.EXE", TuneScript("SONGA.RAN", "rm -f DOOR.SYS\n"), 0755);
  ASSERT_EQ(StartCall({}), PlainMenuBytes());
  ASSERT_TRUE(Type("1"));
  mark = h.CallerOutput().size();
  ASSERT_TRUE(h.SendCaller("\r"));

  const ExitResult result = h.WaitExit();
  EXPECT_TRUE(result.ExitedWith(1)) << result.Describe();
  // The menu goes out; the prompt does not, since the caller's name cannot be read.
  std::string menu = PlainMenuBytes();
  menu.resize(menu.size() - kPrompt.size());
  EXPECT_EQ(h.CallerOutput().substr(mark),
            "\r\n\fPlease wait.... I am now playing William Tell Overture....\f" + menu);
  const std::string text = h.SysopText();
  const std::string last_line = text.substr(text.rfind('\n', text.size() - 2) + 1);
  EXPECT_TRUE(last_line.starts_with("calldoor: ")) << last_line;
  EXPECT_NE(last_line.find("DOOR.SYS"), std::string::npos) << last_line;
  ExpectSettingsPutBack();
}

TEST_F(DoorCall, WhatTheCallerTypesDuringATuneIsThrownAwayAtTheNextPrompt) {
  h.WriteFile("SONGA.EXE", TuneUntilGo("SONGA.RAN"), 0755);
  ASSERT_EQ(StartCall({}), PlainMenuBytes());
  ASSERT_TRUE(Type("1"));
  ASSERT_TRUE(h.SendCaller("\r"));
  ASSERT_TRUE(WaitForFile(h, "SONGA.RAN"));
  ASSERT_TRUE(h.SendCaller("6\r"));
  h.Settle(milliseconds(100));
  mark = h.CallerOutput().size();
  h.WriteFile("GO", "");
  ASSERT_TRUE(h.ExpectCaller(kPrompt));
  h.Settle(milliseconds(200));
  EXPECT_TRUE(h.Running()) << "the door took an answer typed before the prompt";
  EXPECT_EQ(h.CallerOutput().substr(mark), "\f" + PlainMenuBytes()) << "no echo of it either";
  ASSERT_TRUE(Type("6"));
  Enter("Returning to the BBS\r\n");
  EXPECT_TRUE(h.WaitExit().ExitedWith(0));
}

// The first four fields of `stty -g`: input, output, control and local modes, in hex.
bool SameModes(const std::string& stty_g, const termios& t) {
  unsigned long fields[4] = {};
  if (std::sscanf(stty_g.c_str(), "%lx:%lx:%lx:%lx", &fields[0], &fields[1], &fields[2],
                  &fields[3]) != 4)
    return false;
  return fields[0] == t.c_iflag && fields[1] == t.c_oflag && fields[2] == t.c_cflag &&
         fields[3] == t.c_lflag;
}

TEST_F(DoorCall, ATuneGetsTheTerminalAsTheDoorFoundItAndNotTheLine) {
  h.WriteFile("SONGA.EXE",
              TuneScript("SONGA.RAN", "stty -g > SONGA.TTY\nls -l /proc/$$/fd/ > SONGA.FDS\n"),
              0755);
  ASSERT_EQ(StartCall({}), PlainMenuBytes());
  ASSERT_TRUE(Type("1"));
  ASSERT_EQ(Enter(kPrompt), "\r\n\fPlease wait.... I am now playing William Tell Overture....\f" +
                                PlainMenuBytes());
  const std::string modes = h.ReadFile("SONGA.TTY").value_or("");
  EXPECT_TRUE(SameModes(modes, sysop_before)) << modes;
  // The caller's line is the door's alone: the tune holds no descriptor of it.
  const std::string descriptors = h.ReadFile("SONGA.FDS").value_or("");
  EXPECT_NE(descriptors.find("/dev/pts/"), std::string::npos) << descriptors;
  EXPECT_EQ(descriptors.find(h.CallerDevice()), std::string::npos) << descriptors;
  // And the door has its keyboard back: a key from the SysOp ends the call.
  ASSERT_TRUE(Type("6", true));
  Enter("Returning to the BBS\r\n", true);
  EXPECT_TRUE(h.WaitExit().ExitedWith(0));
  ExpectSettingsPutBack();
}

struct SignalCase {
  const char* name;
  int signal;
  bool in_chat;
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

class EndSignal : public DoorCall, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(EndSignal, EndsTheDoorAndPutsTheLineAndTheTerminalBack) {
  const SignalCase& c = GetParam();
  ASSERT_EQ(StartCall({}), PlainMenuBytes());
  if (c.in_chat) {
    ASSERT_TRUE(Type("A"));
    ASSERT_EQ(Enter("May I help you?\r\n\r\n"), "\r\n\f" + Greeting(false));
  }
  h.Signal(c.signal);
  const ExitResult result = h.WaitExit();
  EXPECT_FALSE(result.timed_out || result.signaled) << result.Describe();
  EXPECT_NE(result.status, 0) << "a signal is not a normal end";
  ExpectSettingsPutBack();
}

INSTANTIATE_TEST_SUITE_P(Signals, EndSignal,
                         ::testing::Values(SignalCase{"TermAtThePrompt", SIGTERM, false},
                                           SignalCase{"HangUpAtThePrompt", SIGHUP, false},
                                           SignalCase{"InterruptInChat", SIGINT, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Deterministic noise of every byte value but CR, which would end the line by chance.
std::string Noise(std::size_t size) { return PseudoRandomBytes(size, 987654321, "\r"); }

struct JunkCase {
  const char* name;
  // What is sent at the prompt, in as few writes as the line takes; made when the case runs,
  // not at the start of every run of this program (two megabytes of noise byte by byte were a
  // quarter of a second of each test's start in the sanitizer builds).
  std::string (*bytes)();
};

void PrintTo(const JunkCase& c, std::ostream* os) { *os << c.name; }

class JunkFromTheCaller : public DoorCall, public ::testing::WithParamInterface<JunkCase> {};

TEST_P(JunkFromTheCaller, IsShownNeverObeyedAndTheCallGoesOn) {
  ASSERT_EQ(StartCall({}), PlainMenuBytes());
  ASSERT_TRUE(h.WaitUntilWaiting());
  ASSERT_TRUE(h.SendCaller(GetParam().bytes(), milliseconds(20000)));
  h.Settle(milliseconds(300), milliseconds(20000));
  const std::string echoed = h.CallerOutput().substr(mark);

  // A line that would pass the longest text stops growing; a non-empty answer off the menu
  // brings the colour menu, an empty one the complaint.
  const std::string after = Enter(kPrompt);
  const bool answered = after.starts_with("\r\n\f\f");
  EXPECT_TRUE(after == "\r\n\f\f" + AnsiMenuBytes() ||
              after == "\r\n\fHay, thats not on the Menu!!!!\r\n\f" + PlainMenuBytes())
      << Printable(after.substr(0, 200));
  EXPECT_LE(echoed.size(), 32767u);
  EXPECT_EQ(answered, !echoed.empty());
  EXPECT_TRUE(OnlyScreenSequences(h.SysopOutput())) << "a sequence from the caller was obeyed";

  ASSERT_TRUE(Type("6"));
  EXPECT_EQ(Enter("Returning to the BBS\r\n"),
            "\r\n\fThanks for using Brellix Version 2.00\r\nReturning to the BBS\r\n");
  EXPECT_TRUE(h.WaitExit().ExitedWith(0));
  ExpectSettingsPutBack();
}

INSTANTIATE_TEST_SUITE_P(
    Lines, JunkFromTheCaller,
    ::testing::Values(JunkCase{"TwoMegabytesOfNoise", [] { return Noise(2 << 20); }},
                      JunkCase{"FortyThousandByteLine", [] { return std::string(40000, 'x'); }},
                      JunkCase{
                          "TerminalSequences",
                          [] { return std::string("a\x1b[2J\x1b]0;owned\a\x1b[31mred\x1b[6n"); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DoorCall, SequencesFromTheCallerShowAsGlyphsOnTheSysOpsScreen) {
  ASSERT_EQ(StartCall({}), PlainMenuBytes());
  ASSERT_TRUE(h.ExpectSysop("CHAT MODE!"));
  ASSERT_TRUE(h.WaitUntilWaiting());
  ASSERT_TRUE(h.SendCaller("a\x1b[2J\x1b[31m"));
  // The chunk is accepted whole (its first byte is a letter), upper-cased and echoed.
  ASSERT_TRUE(h.ExpectCaller("A\x1b[2J\x1b[31M"));
  const std::string arrow(Cp437Glyph(27));
  EXPECT_TRUE(h.ExpectSysop("A" + arrow + "[2J" + arrow + "[31M"))
      << Printable(h.SysopOutput().substr(h.SysopOutput().size() - 40));
  EXPECT_TRUE(OnlyScreenSequences(h.SysopOutput()));
  ASSERT_TRUE(h.SendCaller("\r"));
  ASSERT_TRUE(h.ExpectCaller(kPrompt));
  ASSERT_TRUE(Type("6"));
  Enter("Returning to the BBS\r\n");
  EXPECT_TRUE(h.WaitExit().ExitedWith(0));
}

}  // namespace
}  // namespace brellix::e2e
