// The SysOp console end to end: calldoor started as a BBS of today starts it (the caller on its
// standard I/O), and brellix-console attached from a terminal of its own, both built programs
// over pseudo-terminals. What the console shows is read back as a screen by playing its bytes
// onto a screen model.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/built_programs.h"
#include "tests/console_runs.h"
#include "tests/door_directory.h"
#include "tests/door_run_fixture.h"
#include "tests/pty_harness.h"

namespace brellix::e2e {
namespace {

const CallerSeat kStdio = {CallerSeat::kStdio};
// The byte a terminal sends for Ctrl-]. The tests use it to detach a console while the door and
// its call go on.
constexpr char kLeave[] = "\x1d";

// A tune stand-in that draws on its terminal as the tune programs do and plays until a key.
const std::string kDrawingTune =
    "#!/bin/sh\n"
    "printf '\\033[0;37;40m\\033[2J\\033[3;10H\\033[1;33mTUNE ON THE CONSOLE %s' \"$(stty size)\"\n"
    "head -c1 >/dev/null\n"
    "printf '\\033[4;10HCUT SHORT'\n";

// Each test has one door with its caller in `h` and starts consoles on terminals of their own, so
// what the SysOp sees and what the caller sees can be checked apart from each other.
class ConsoleCall : public DoorRun {
 protected:
  void SetUp() override {
    if (!SetUpPagingOnBbsCall()) return;
    h.WriteFile("SONGA.EXE", kDrawingTune, 0755);
  }

  // Waits for the prompt, so a test that goes on from here finds the door at its menu rather than
  // still starting.
  void StartDoor() {
    ASSERT_TRUE(h.Start(kCalldoor, {"--stdio"}, kStdio));
    ASSERT_TRUE(h.ExpectCaller(kPrompt)) << Printable(h.CallerOutput());
  }

  // A console program on a terminal of its own, run with `args` against the door's directory.
  Harness& StartConsole(const std::vector<std::string>& args) {
    // Filled in by StartConsoleIn and kept for each console, so a test can compare the terminal
    // after the console's exit with what it was before the program changed it.
    termios before{};
    Harness& console = StartConsoleIn(consoles, h.dir(), args, &before);
    settings_before[&console] = before;
    return console;
  }

  // Sends one key at a time, each only once the door waits for input, and takes the echo on the
  // caller's line as proof that it arrived. The door echoes in capitals, so 'h' must come back as
  // 'H'. Control keys such as '\r' are sent without an echo check, because what follows them
  // depends on where the door is.
  bool SysopTypes(Harness& console, std::string_view keys) {
    for (char key : keys) {
      if (!h.WaitUntilWaiting() || !console.SendKeys(std::string(1, key))) return false;
      const char shown = static_cast<char>(std::toupper(static_cast<unsigned char>(key)));
      if (key >= ' ' && !h.ExpectCaller(std::string(1, shown))) return false;
    }
    return true;
  }

  // Searches everything the caller has received so far, so it belongs at the end of a test. A text
  // that comes after the call is not seen.
  void ExpectNothingOfTheConsoleReachedTheCaller() {
    for (const char* text : {"CALLER:", "SYSOP:", "TUNE ON", "calldoor:"}) {
      EXPECT_EQ(h.CallerOutput().find(text), std::string::npos) << text;
    }
  }

  // Held by pointer so that the references StartConsole gives out, and the addresses used as keys
  // in settings_before, stay valid when a later console makes the vector grow.
  std::vector<std::unique_ptr<Harness>> consoles;
  std::map<Harness*, termios> settings_before;  // each console's terminal before it started
};

TEST_F(ConsoleCall, TuneDrawsOnTheConsoleAndAKeyThereCutsItShort) {
  StartDoor();
  Harness& console = StartConsole({"1"});
  ASSERT_TRUE(ConsoleShows(console, "CALLER: JOHN Q PUBLIC"));
  ASSERT_TRUE(CallerTypes("1"));
  ASSERT_TRUE(h.SendCaller("\r"));
  // The "25 80" is what `stty size` printed inside the tune, so this also checks that the tune
  // runs on a terminal of 25 rows and 80 columns.
  ASSERT_TRUE(ConsoleShows(console, "TUNE ON THE CONSOLE 25 80"));
  ScreenModel shown = ScreenOf(console.SysopOutput());
  // The tune moves to row 3, column 10, counted from 1; the model counts from 0, which gives cell
  // (2, 9).
  EXPECT_EQ(shown.cell(2, 9).glyph, 'T');
  // ANSI colour 33 is number 6 in the PC's order of colours, and bold adds 8, which makes 14.
  EXPECT_EQ(shown.cell(2, 9).foreground, 14) << "bold yellow is the PC's yellow";
  ASSERT_TRUE(console.SendKeys("x"));
  ASSERT_TRUE(ConsoleShows(console, "CUT SHORT"));
  ASSERT_TRUE(h.ExpectCaller(kPrompt)) << "the menu comes back";
  EXPECT_TRUE(ConsoleShows(console, "SYSOP: PRESS 'A'"));
  ASSERT_TRUE(console.SendKeys(kLeave));
  EXPECT_TRUE(console.WaitExit().ExitedWith(0));
  EXPECT_TRUE(SameSettings(console.SysopSettings(), settings_before[&console]))
      << "the console's terminal is put back";
  EXPECT_NE(PlainText(console.SysopOutput()).find("left node 1; the door goes on"),
            std::string::npos);
  // The console has left, yet the caller can still answer the menu and end the call in the
  // ordinary way.
  ASSERT_TRUE(CallerTypes("6"));
  ASSERT_TRUE(h.SendCaller("\r"));
  EXPECT_TRUE(h.WaitExit().ExitedWith(0));
  ExpectNothingOfTheConsoleReachedTheCaller();
}

TEST_F(ConsoleCall, ChatAnsweredFromTheConsoleLeftAndRejoinedMidChat) {
  StartDoor();
  Harness& first = StartConsole({"1"});
  ASSERT_TRUE(ConsoleShows(first, "SYSOP: PRESS 'A'"));
  ASSERT_TRUE(SysopTypes(first, "A\r"));
  ASSERT_TRUE(h.ExpectCaller("May I help you?\r\n"));
  ASSERT_TRUE(ConsoleShows(first, "May I help you?"));
  ASSERT_TRUE(SysopTypes(first, "hello there"));
  EXPECT_TRUE(ConsoleShows(first, "HELLO THERE"));
  ASSERT_TRUE(first.SendKeys(kLeave));
  EXPECT_TRUE(first.WaitExit().ExitedWith(0));

  // Typed while no console is attached. The next console must show this text joined to the SysOp's
  // earlier words, which it can only get from the screen kept on the door's side.
  ASSERT_TRUE(CallerTypes(" from the caller"));
  Harness& again = StartConsole({"1"});
  ASSERT_TRUE(ConsoleShows(again, "HELLO THERE FROM THE CALLER")) << "the screen as it is now";
  // The first '\r' ends the shared line, so that EXIT stands on a line of its own and is taken as
  // the word that ends the chat.
  ASSERT_TRUE(SysopTypes(again, "\rEXIT\r"));
  EXPECT_TRUE(h.ExpectCaller("SYSOP HAS ENDED CHAT"));
  EXPECT_TRUE(h.WaitExit().ExitedWith(0));
  EXPECT_TRUE(again.WaitExit().ExitedWith(0)) << "the console ends with the door";
  EXPECT_NE(PlainText(again.SysopOutput()).find("the door on node 1 has ended"), std::string::npos);
  ExpectNothingOfTheConsoleReachedTheCaller();
}

TEST_F(ConsoleCall, SecondConsoleIsToldWhoHoldsItAndTheListShowsThePage) {
  StartDoor();
  Harness& first = StartConsole({"1"});
  ASSERT_TRUE(ConsoleShows(first, "SYSOP: PRESS 'A'"));
  Harness& second = StartConsole({"1"});
  EXPECT_TRUE(second.WaitExit().ExitedWith(1));
  EXPECT_NE(PlainText(second.SysopOutput()).find("the console of node 1 is held by "),
            std::string::npos)
      << Printable(second.SysopOutput());

  // Starting the tune puts the door into the paging state that the list must show further down.
  ASSERT_TRUE(CallerTypes("1"));
  ASSERT_TRUE(h.SendCaller("\r"));
  ASSERT_TRUE(ConsoleShows(first, "TUNE ON THE CONSOLE"));
  // The first console has to give up its seat, or the lister would be turned away as the second
  // console was.
  ASSERT_TRUE(first.SendKeys(kLeave));
  EXPECT_TRUE(first.WaitExit().ExitedWith(0));
  // No node named: the list, and the console attaches to the door that pages.
  Harness& lister = StartConsole({});
  ASSERT_TRUE(lister.ExpectSysop("JOHN Q PUBLIC"));
  ASSERT_TRUE(lister.ExpectSysop("PAGING"));
  ASSERT_TRUE(lister.ExpectSysop("attaching to node 1"));
  ASSERT_TRUE(ConsoleShows(lister, "TUNE ON THE CONSOLE")) << "the tune's screen, as it is now";
  ASSERT_TRUE(lister.SendKeys(kLeave));
  EXPECT_TRUE(lister.WaitExit().ExitedWith(0));
  // The tune waits for a key that nobody will press now, so a signal ends the run.
  h.Signal(SIGTERM);
  h.WaitExit();
}

TEST_F(ConsoleCall, WaitingConsoleRingsAndAttachesAtThePage) {
  // Started before there is a door, so it has to notice the new one by itself.
  Harness& waiting = StartConsole({"--wait"});
  ASSERT_TRUE(waiting.ExpectSysop("waiting for a page"));
  StartDoor();
  ASSERT_TRUE(waiting.ExpectSysop("watching node 1")) << "the door that started is watched";
  ASSERT_TRUE(CallerTypes("1"));
  ASSERT_TRUE(h.SendCaller("\r"));
  ASSERT_TRUE(waiting.ExpectSysop("\a"));
  ASSERT_TRUE(waiting.ExpectSysop("JOHN Q PUBLIC pages the SysOp (1)"));
  ASSERT_TRUE(ConsoleShows(waiting, "TUNE ON THE CONSOLE"));
  h.Signal(SIGHUP);
  h.WaitExit();
  ASSERT_TRUE(waiting.ExpectSysop("has ended"));
  ASSERT_TRUE(waiting.ExpectSysop("waiting for a page")) << "and waits again";
  // With --wait the program goes back to waiting after each door, so the test has to end it by a
  // signal.
  waiting.Signal(SIGINT);
  waiting.WaitExit();
}

TEST_F(ConsoleCall, EndSignalAtTheConsolePutsItsTerminalBackAndLeavesTheDoorRunning) {
  StartDoor();
  Harness& console = StartConsole({"1"});
  ASSERT_TRUE(ConsoleShows(console, "SYSOP: PRESS 'A'"));
  console.Signal(SIGTERM);
  // An end by signal is reported as 128 plus its number: 143 for SIGTERM.
  EXPECT_TRUE(console.WaitExit().ExitedWith(128 + SIGTERM));
  EXPECT_TRUE(SameSettings(console.SysopSettings(), settings_before[&console]));
  EXPECT_TRUE(h.Running());
  Harness& again = StartConsole({"1"});
  // Attaching again works only if the ended console no longer holds the seat.
  EXPECT_TRUE(ConsoleShows(again, "SYSOP: PRESS 'A'")) << "the seat is free again";
  h.Signal(SIGTERM);
  EXPECT_TRUE(h.WaitExit().ExitedWith(128 + SIGTERM));
  EXPECT_TRUE(again.WaitExit().ExitedWith(0));
}

TEST_F(ConsoleCall, NoConsoleAtAllBlocksNothing) {
  StartDoor();
  ASSERT_TRUE(CallerTypes("1"));
  ASSERT_TRUE(h.SendCaller("\r"));
  // Nobody at the console to cut it short: the caller's keys do not; SIGTERM ends door and tune.
  ASSERT_TRUE(h.ExpectCaller("Please wait.... I am now playing William Tell Overture...."));
  h.Signal(SIGTERM);
  EXPECT_TRUE(h.WaitExit().ExitedWith(128 + SIGTERM));
  EXPECT_FALSE(h.ReadFile("calldoor-node1.sock").has_value()) << "the socket goes with the door";
}

TEST_F(ConsoleCall, DirectoryWhereTheSocketCannotBeMadeFailsCleanly) {
  // An ordinary file stands where the door would make its socket. The door must refuse to start
  // and leave the file as it is.
  h.WriteFile("calldoor-node1.sock", "NOT A SOCKET");
  // Taken after the obstacle is written, so the comparison below covers that file too.
  const auto before = Snapshot(h);
  ASSERT_TRUE(h.Start(kCalldoor, {"--stdio"}, kStdio));
  EXPECT_TRUE(h.WaitExit().ExitedWith(1));
  EXPECT_EQ(h.CallerOutput(), "") << "nothing sent to the caller";
  const std::string log = h.ReadFile("calldoor.log").value_or("");
  // Exactly one line is logged; a missing log reads as empty text and fails here with a count of
  // 0.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  EXPECT_NE(log.find("calldoor-node1.sock: exists and is not a console socket"), std::string::npos)
      << log;
  auto after = Snapshot(h);
  // The log is the one file the failed start may add, so it is left out of the comparison.
  after.erase("calldoor.log");
  EXPECT_EQ(after, before) << "no file changed";
}

// No door runs in this test, so each of these consoles has to end by itself.
TEST_F(ConsoleCall, ConsoleProgramAnswersHelpVersionAndBadWords) {
  Harness& help = StartConsole({"--help"});
  EXPECT_TRUE(help.WaitExit().ExitedWith(0));
  EXPECT_NE(help.SysopOutput().find("Ctrl-]"), std::string::npos);
  Harness& version = StartConsole({"--version"});
  EXPECT_TRUE(version.WaitExit().ExitedWith(0));
  EXPECT_NE(version.SysopOutput().find("brellix-console (Brellix) 2.00"), std::string::npos);
  Harness& bad = StartConsole({"--bogus"});
  EXPECT_TRUE(bad.WaitExit().ExitedWith(1));
  EXPECT_NE(bad.SysopOutput().find("unknown option '--bogus'"), std::string::npos);
  // Naming a node without a door is an error with status 1, whereas asking for the list when no
  // door runs, as below, ends with 0.
  Harness& none = StartConsole({"7"});
  EXPECT_TRUE(none.WaitExit().ExitedWith(1));
  EXPECT_NE(none.SysopOutput().find("no door is running on node 7"), std::string::npos);
  Harness& empty = StartConsole({});
  EXPECT_TRUE(empty.WaitExit().ExitedWith(0));
  EXPECT_NE(empty.SysopOutput().find("no door is running in"), std::string::npos);
}

}  // namespace
}  // namespace brellix::e2e
