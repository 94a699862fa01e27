// The door as a SysOp sets it up: short help words, the door directory named from elsewhere,
// options from calldoor.conf, and a BBS that leaves nobody on the door's standard input.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <regex>
#include <string>
#include <vector>

#include "tests/built_programs.h"
#include "tests/door_directory.h"
#include "tests/door_run_fixture.h"
#include "tests/pty_harness.h"

namespace brellix::e2e {
namespace {

const CallerSeat kStdio = {CallerSeat::kStdio};
// The caller's pseudo-terminal unused, standard input and output on /dev/null.
const CallerSeat kNobodyOnStdio = {CallerSeat::kSocket, 5};

class SysopSetUp : public DoorRun {
 protected:
  void SetUp() override {
    DoorRun::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    SetUpBbsLine();
  }

  // Answers the prompt with `answer` and Enter, once the door waits for it.
  bool Answer(const std::string& answer) {
    return h.ExpectCaller(kPrompt) && h.WaitUntilWaiting() && h.SendCaller(answer) &&
           h.ExpectCaller(answer) && h.WaitUntilWaiting() && h.SendCaller("\r");
  }
};

// -h and -V are --help and --version: no call starts (there is no COM1 and no caller's line, so
// a door that started one would fail).
TEST_F(SysopSetUp, ShortHelpAndVersionStartNoCall) {
  LayOutDoor(h, "YES");
  const auto files_before = Snapshot(h);
  for (const auto& [word, first_line] : {std::pair{"-h", "Usage: calldoor [OPTION]..."},
                                         std::pair{"-V", "calldoor (Brellix) 2.00"}}) {
    SCOPED_TRACE(word);
    Harness run;
    ASSERT_TRUE(run.ok());
    LayOutDoor(run, "YES");
    run.Remove("COM1");
    ASSERT_TRUE(run.Start(kCalldoor, {word}));
    const ExitResult result = run.WaitExit();
    EXPECT_TRUE(result.ExitedWith(0)) << result.Describe();
    EXPECT_EQ(run.SysopText().rfind(first_line, 0), 0u) << run.SysopText();
    EXPECT_EQ(Snapshot(run), files_before);
  }
}

// --dir makes another directory the door directory: its PAGE.DAT, its drop file and its log;
// nothing lands in the directory the door was started in.
TEST_F(SysopSetUp, DirNamesTheDoorDirectoryFromAnother) {
  h.MakeDir("door");
  h.WriteFile("door/PAGE.DAT", "YES\r\n");
  h.WriteFile("door/CONFIG.DAT", kConfigDat);
  h.WriteFile("door/DOOR.SYS", DoorSys({}));
  h.WriteFile("door/calldoor.conf", "page-command printf ran > PAGED.TXT\n");
  h.WriteFile("door/SONGA.EXE", "#!/bin/sh\n", 0755);
  ASSERT_TRUE(h.Start(kCalldoor, {"--stdio", "--dir", h.dir() + "/door"}, kStdio));
  ASSERT_TRUE(Answer("1"));
  ASSERT_TRUE(Answer("6"));
  const ExitResult result = h.WaitExit();
  EXPECT_TRUE(result.ExitedWith(0)) << result.Describe();
  EXPECT_EQ(h.ListDir(), (std::vector<std::string>{"door"}));
  for (int i = 0; i < 100 && !h.ReadFile("door/PAGED.TXT"); ++i) h.Pump(milliseconds(50));
  EXPECT_EQ(h.ReadFile("door/PAGED.TXT"), "ran");
}

// A door directory that cannot be entered: status 1, and no log or other file made where the door
// was started (the BBS's own directory).
TEST_F(SysopSetUp, DirThatCannotBeEnteredMakesNothingHere) {
  const auto before = h.ListDir();
  ASSERT_TRUE(h.Start(kCalldoor, {"--socket", "5", "--dir", h.dir() + "/none"}, kNobodyOnStdio));
  EXPECT_TRUE(h.WaitExit().ExitedWith(1));
  EXPECT_EQ(h.ListDir(), before);
}

// An option from the file, the same option on the command line winning over it.
TEST_F(SysopSetUp, CalldoorConfGivesOptionsTheCommandLineOverrides) {
  LayOutDoor(h, "YES");
  h.WriteFile("calldoor.conf",
              "# options for every node\n"
              "stdio\n"
              "node 7\n"
              "page-command printf '%s' \"$BRELLIX_NODE\" > PAGED.TXT\n");
  h.WriteFile("SONGA.EXE", "#!/bin/sh\n", 0755);
  ASSERT_TRUE(h.Start(kCalldoor, {"--node=2"}, kStdio));
  ASSERT_TRUE(Answer("1"));
  ASSERT_TRUE(Answer("6"));
  EXPECT_TRUE(h.WaitExit().ExitedWith(0));
  for (int i = 0; i < 100 && !h.ReadFile("PAGED.TXT"); ++i) h.Pump(milliseconds(50));
  EXPECT_EQ(h.ReadFile("PAGED.TXT"), "2");
}

// A call with a page, a chat the caller opens and a hang-up leaves its records in the history (and,
// with --chat-log, the chat in chats/), and brellix-console --history shows the page answered,
// with the chat's length.
TEST_F(SysopSetUp, HistoryRecordsTheCallAndTheConsoleShowsItsPage) {
  LayOutDoor(h, "YES");
  h.WriteFile("SONGA.EXE", "#!/bin/sh\n", 0755);
  ASSERT_TRUE(h.Start(kCalldoor, {"--stdio", "--node", "4", "--chat-log"}, kStdio));
  ASSERT_TRUE(Answer("1"));
  ASSERT_TRUE(Answer("A"));
  ASSERT_TRUE(h.ExpectCaller("May I help you?\r\n"));
  ASSERT_TRUE(h.WaitUntilWaiting() && h.SendCaller("hi") && h.ExpectCaller("HI"));
  h.HangUpCaller();
  const ExitResult result = h.WaitExit();
  // A hang-up shows as end of input or as SIGHUP, whichever the door sees first.
  EXPECT_TRUE(result.ExitedWith(0) || result.ExitedWith(128 + SIGHUP)) << result.Describe();

  const std::string history = h.ReadFile("calldoor.history").value_or("");
  const std::string fields = "\t4\t(call|page|chat|chat-end|end)\tJOHN Q PUBLIC\tSpringfield\t";
  EXPECT_TRUE(
      std::regex_match(history, std::regex("(\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d[+-]\\d{4}" +
                                           fields + "[a-z0-9-]*\n){5}")))
      << history;
  std::vector<std::string> events;
  for (const std::regex event("\t4\t([a-z-]+)\t[^\t]*\t[^\t]*\t([^\n]*)\n");
       const auto& match : std::vector<std::smatch>(
           std::sregex_iterator(history.begin(), history.end(), event), std::sregex_iterator())) {
    events.push_back(match[1].str() + " " + match[2].str());
  }
  ASSERT_EQ(events.size(), 5u) << history;
  EXPECT_EQ(events[0], "call ");
  EXPECT_EQ(events[1], "page 1");
  EXPECT_EQ(events[2], "chat caller");
  EXPECT_TRUE(std::regex_match(events[3], std::regex("chat-end \\d+"))) << events[3];
  EXPECT_EQ(events[4], "end hang-up");
  // The chat is kept too, in a file of its own.
  const std::vector<std::string> entries = h.ListDir();
  EXPECT_NE(std::find(entries.begin(), entries.end(), "chats"), entries.end());

  Harness console;
  ASSERT_TRUE(console.ok());
  ASSERT_TRUE(console.Start(kConsole, {"--dir", h.dir(), "--history", "5"}));
  EXPECT_TRUE(console.WaitExit().ExitedWith(0));
  const std::string table = console.SysopText();
  EXPECT_TRUE(std::regex_search(
      table, std::regex("\n\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d     4  JOHN Q PUBLIC  +1  "
                        "     0:\\d\\d      0:\\d\\d\n$")))
      << table;
}

// A history of 65 MiB (years of calls) gives its last pages: the console reads it in pieces, and
// the chat that answers the last call's pages still reaches them after older pages of the same
// call have left the table.
TEST_F(SysopSetUp, ConsoleShowsTheLastPagesOfALongHistory) {
  const std::string call =
      "2026-01-01T09:00:00+0100\t1\tcall\tOLD CALLER\tDover\t\n"
      "2026-01-01T09:00:05+0100\t1\tpage\tOLD CALLER\tDover\t3\n"
      "2026-01-01T09:01:00+0100\t1\tend\tOLD CALLER\tDover\tanswer-6\n";
  std::string history;
  while (history.size() < (65u << 20)) history += call;
  history +=
      "2026-12-24T10:00:00+0100\t2\tcall\tANN LEE\tKent\t\n"
      "2026-12-24T10:00:05+0100\t2\tpage\tANN LEE\tKent\t1\n"
      "2026-12-24T10:00:10+0100\t2\tpage\tANN LEE\tKent\t2\n"
      "2026-12-24T10:00:20+0100\t3\tcall\tBOB\tYork\t\n"
      "2026-12-24T10:00:25+0100\t3\tpage\tBOB\tYork\t4\n"
      "2026-12-24T10:00:30+0100\t2\tpage\tANN LEE\tKent\t5\n"
      "2026-12-24T10:01:00+0100\t2\tchat\tANN LEE\tKent\tsysop\n"
      "2026-12-24T10:03:00+0100\t2\tchat-end\tANN LEE\tKent\t120\n";
  h.WriteFile("calldoor.history", history);
  Harness console;
  ASSERT_TRUE(console.ok());
  ASSERT_TRUE(console.Start(kConsole, {"--dir", h.dir(), "--history", "3"}));
  EXPECT_TRUE(console.WaitExit(milliseconds(60000)).ExitedWith(0));
  EXPECT_EQ(console.SysopText(),
            "TIME                 NODE  CALLER                    ANSWER  ANSWERED  CHAT\n"
            "2026-12-24 10:00:10     2  ANN LEE                   2       0:50      2:00\n"
            "2026-12-24 10:00:25     3  BOB                       4       no        -\n"
            "2026-12-24 10:00:30     2  ANN LEE                   5       0:30      2:00\n");
}

// A call nobody types in ends at the idle limit, and the history says so.
TEST_F(SysopSetUp, HistoryRecordsAnIdleEnd) {
  LayOutDoor(h, "YES");
  ASSERT_TRUE(h.Start(kCalldoor, {"--stdio", "--idle-limit", "0.01"}, kStdio));
  EXPECT_TRUE(h.WaitExit(milliseconds(10000)).ExitedWith(0));
  const std::string history = h.ReadFile("calldoor.history").value_or("");
  EXPECT_TRUE(history.ends_with("\tend\tJOHN Q PUBLIC\tSpringfield\tidle\n")) << history;
}

struct Refused {
  const char* name;
  std::vector<std::string> args;
  CallerSeat seat;
  void (*set_up)(Harness&);
  const char* logged;  // the log line's end
};

void PrintTo(const Refused& c, std::ostream* os) { *os << c.name; }

class SysopRefusedStart : public SysopSetUp, public ::testing::WithParamInterface<Refused> {};

// One line in calldoor.log, status 1, nothing sent to the caller, no other file changed.
TEST_P(SysopRefusedStart, IsOneLoggedLine) {
  LayOutDoor(h, "YES");
  h.WriteFile("PAGE.DAT", "YES");  // a door that got as far as paging would rewrite it
  GetParam().set_up(h);
  const auto files_before = Snapshot(h);
  ASSERT_TRUE(h.Start(kCalldoor, GetParam().args, GetParam().seat));
  const ExitResult result = h.WaitExit();
  EXPECT_TRUE(result.ExitedWith(1)) << result.Describe();
  EXPECT_EQ(h.CallerOutput(), "");
  const std::string log = h.ReadFile("calldoor.log").value_or("");
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  EXPECT_NE(log.find(GetParam().logged), std::string::npos) << log;
  auto files_after = Snapshot(h);
  files_after.erase("calldoor.log");
  EXPECT_EQ(files_after, files_before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SysopRefusedStart,
    ::testing::Values(
        Refused{"UnknownLineInCalldoorConf",
                {"--stdio"},
                kStdio,
                [](Harness& h) { h.WriteFile("calldoor.conf", "node 2\nbeep-loudly\n"); },
                "node 1: calldoor: calldoor.conf line 2: unknown option '--beep-loudly'"},
        Refused{"CalldoorConfALink",
                {"--stdio", "--node", "3"},
                kStdio,
                [](Harness& h) {
                  h.WriteFile("elsewhere.conf", "node 2\n");
                  ASSERT_EQ(symlink("elsewhere.conf", (h.dir() + "/calldoor.conf").c_str()), 0);
                },
                "node 3: calldoor: calldoor.conf: Too many levels of symbolic links"},
        Refused{"StandardInputIsDevNull",
                {"--stdio"},
                kNobodyOnStdio,
                [](Harness&) {},
                "calldoor: standard input: it is /dev/null: no caller is on standard input; "
                "the BBS probably hands the caller over a socket: give the door --socket with "
                "its handle (WWIV: --socket %H)"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brellix::e2e
