// A caller whose page nobody answered leaves the SysOp a note (calldoor --leave-note), on the
// door's standard I/O and on a socket, as BBSes of today start it: the offer after answer 6,
// the lines through the door's own line input, the record in calldoor.notes, the page command
// run again for the note, and brellix-console --notes reading it back.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "tests/built_programs.h"
#include "tests/caller_seats.h"
#include "tests/door_directory.h"
#include "tests/door_run_fixture.h"
#include "tests/pty_harness.h"

namespace brellix::e2e {
namespace {

constexpr std::string_view kOfferAsk = "Please enter Y or N then press (ENTER)\r\n";
constexpr std::string_view kFarewell =
    "Thanks for using Brellix Version 2.00\r\nReturning to the BBS\r\n";
const std::string kPlainOffer =
    "The SysOp did not answer your page.\r\n\r\n  Y = Leave the SysOp a note\r\n  N = No thanks, "
    "back to the BBS\r\n\r\n" +
    std::string(kOfferAsk);

class LeaveNote : public DoorRun {
 protected:
  void SetUp() override {
    if (!SetUpPagingOnBbsCall()) return;
    // A tune that ends at once: the page is made and the menu comes back without waiting.
    h.WriteFile("SONGA.EXE", "#!/bin/sh\n", 0755);
  }

  // Types `text` and Enter at a line input, a key at a time as a person types.
  bool Line(std::string_view text) {
    for (char key : text) {
      if (!h.WaitUntilWaiting() || !h.SendCaller(std::string(1, key))) return false;
    }
    return h.WaitUntilWaiting() && h.SendCaller("\r");
  }

  // The call up to the offer: the prompt, a page with 1 (its tune over at once), then 6.
  bool PageThenSix(CallerSeat seat, std::vector<std::string> more = {}) {
    more.push_back("--leave-note");
    return h.Start(kCalldoor, LineWords(seat, more), seat) && h.ExpectCaller(kPrompt) &&
           Line("1") && h.ExpectCaller(kPrompt) && Line("6") && h.ExpectCaller(kOfferAsk);
  }

  std::vector<std::string> Notes() const { return FileLines(h, "calldoor.notes"); }
};

class LeaveNoteOnEachLine : public LeaveNote, public ::testing::WithParamInterface<CallerSeat> {};

// Y, two lines and an empty line: the confirmation, the farewell, one record with both lines.
TEST_P(LeaveNoteOnEachLine, YesTwoLinesAndAnEmptyLineKeepTheNote) {
  ASSERT_TRUE(PageThenSix(GetParam()));
  const std::size_t mark = h.CallerCursor();
  ASSERT_TRUE(Line("y"));
  ASSERT_TRUE(h.ExpectCaller("an empty line ends it.\r\n"));
  ASSERT_TRUE(Line("Call me back") && Line("about the uploads") && Line(""));
  ASSERT_TRUE(h.ExpectCaller(kFarewell));
  EXPECT_TRUE(h.WaitExit().ExitedWith(0));
  EXPECT_EQ(h.CallerOutput().substr(mark, h.CallerCursor() - mark),
            "Y\r\nType your note: up to 10 lines of 72 characters, an empty line ends it.\r\n"
            "CALL ME BACK\r\nABOUT THE UPLOADS\r\n\r\n"
            "Thank you: your note is left for the SysOp.\r\n" +
                std::string(kFarewell));
  const std::vector<std::string> notes = Notes();
  ASSERT_EQ(notes.size(), 1u);
  const std::vector<std::string> fields = TabFields(notes[0]);
  ASSERT_EQ(fields.size(), 7u) << notes[0];
  EXPECT_EQ(fields[1], "1");
  EXPECT_EQ(fields[2], "JOHN Q PUBLIC");
  EXPECT_EQ(fields[3], "Springfield");
  EXPECT_EQ(fields[4], "1");
  EXPECT_EQ(fields[5], "CALL ME BACK");
  EXPECT_EQ(fields[6], "ABOUT THE UPLOADS");
  ExpectSettingsPutBack();
}

INSTANTIATE_TEST_SUITE_P(Lines, LeaveNoteOnEachLine, ::testing::Values(kStdio, kSocket),
                         [](const auto& info) {
                           return info.param.kind == CallerSeat::kSocket ? "Socket" : "Stdio";
                         });

// A telnet client in line mode sends each line whole with CR LF, and a caller may paste the
// whole note at once: every line of it counts, in order.
TEST_F(LeaveNote, ANotePastedInLineModeKeepsEveryLine) {
  ASSERT_TRUE(PageThenSix(kSocket));
  ASSERT_TRUE(h.WaitUntilWaiting());
  ASSERT_TRUE(h.SendCaller("y\r\nfirst line\r\nsecond line\r\n\r\n"));
  ASSERT_TRUE(h.ExpectCaller(kFarewell)) << Printable(h.CallerOutput());
  EXPECT_TRUE(h.WaitExit().ExitedWith(0));
  const std::vector<std::string> notes = Notes();
  ASSERT_EQ(notes.size(), 1u);
  const std::vector<std::string> fields = TabFields(notes[0]);
  ASSERT_EQ(fields.size(), 7u) << Printable(notes[0]);
  EXPECT_EQ(fields[5], "FIRST LINE");
  EXPECT_EQ(fields[6], "SECOND LINE");
}

// The offer itself, in the plain menu's style.
TEST_F(LeaveNote, TheOfferFollowsTheAnswerSix) {
  ASSERT_TRUE(PageThenSix(kStdio));
  const std::string& out = h.CallerOutput();
  EXPECT_TRUE(out.ends_with("6\r\n\f" + kPlainOffer)) << Printable(out.substr(out.size() - 300));
  h.HangUpCaller();
  h.WaitExit();
}

struct NoNote {
  const char* name;
  const char* answer;  // nullptr: the caller hangs up at the offer
};

void PrintTo(const NoNote& c, std::ostream* os) { *os << c.name; }

class LeaveNoNote : public LeaveNote, public ::testing::WithParamInterface<NoNote> {};

// N, Enter alone and a hang-up at the offer leave no note; the first two get the farewell.
TEST_P(LeaveNoNote, LeavesNoRecord) {
  ASSERT_TRUE(PageThenSix(kStdio));
  if (GetParam().answer == nullptr) {
    h.HangUpCaller();
    const ExitResult result = h.WaitExit();
    EXPECT_TRUE(result.ExitedWith(0) || result.ExitedWith(128 + SIGHUP)) << result.Describe();
  } else {
    ASSERT_TRUE(Line(GetParam().answer));
    ASSERT_TRUE(h.ExpectCaller(kFarewell));
    EXPECT_TRUE(h.WaitExit().ExitedWith(0));
    EXPECT_EQ(h.CallerOutput().find("Type your note"), std::string::npos);
  }
  EXPECT_FALSE(h.ReadFile("calldoor.notes").has_value());
}

INSTANTIATE_TEST_SUITE_P(Answers, LeaveNoNote,
                         ::testing::Values(NoNote{"No", "n"}, NoNote{"EnterAlone", ""},
                                           NoNote{"HangUp", nullptr}),
                         [](const auto& info) { return std::string(info.param.name); });

// Without a page in the call there is nothing to offer: answer 6 is the farewell at once.
TEST_F(LeaveNote, NoPageNoOffer) {
  ASSERT_TRUE(h.Start(kCalldoor, {"--stdio", "--leave-note"}, kStdio));
  ASSERT_TRUE(h.ExpectCaller(kPrompt) && Line("6"));
  ASSERT_TRUE(h.ExpectCaller(kFarewell));
  EXPECT_TRUE(h.WaitExit().ExitedWith(0));
  EXPECT_TRUE(h.CallerOutput().ends_with("6\r\n\f" + std::string(kFarewell)));
  EXPECT_FALSE(h.ReadFile("calldoor.notes").has_value());
}

// A call the SysOp answered with a chat ends in the chat: no offer, no note.
TEST_F(LeaveNote, ChatCallGetsNoOffer) {
  ASSERT_TRUE(h.Start(kCalldoor, {"--stdio", "--leave-note"}, kStdio));
  ASSERT_TRUE(h.ExpectCaller(kPrompt) && Line("1") && h.ExpectCaller(kPrompt) && Line("A"));
  ASSERT_TRUE(h.ExpectCaller("May I help you?\r\n"));
  ASSERT_TRUE(Line("exit"));
  EXPECT_TRUE(h.WaitExit().ExitedWith(0));
  EXPECT_EQ(h.CallerOutput().find("note"), std::string::npos);
  EXPECT_FALSE(h.ReadFile("calldoor.notes").has_value());
}

// A caller typing escape sequences and a 200-character line: the line stops at 72 characters
// (the rest is not echoed), and no escape byte reaches the record.
TEST_F(LeaveNote, EscapesAndLongLinesAreNotStored) {
  ASSERT_TRUE(PageThenSix(kSocket));
  ASSERT_TRUE(Line("y") && h.ExpectCaller("an empty line ends it.\r\n"));
  ASSERT_TRUE(h.WaitUntilWaiting() && h.SendCaller("\x1b[2J\x1b]0;PWNED\x07"
                                                   "ok"));
  ASSERT_TRUE(h.ExpectCaller("OK"));
  ASSERT_TRUE(h.WaitUntilWaiting() && h.SendCaller("\r"));
  // Pasted, as a client in line mode sends it.
  ASSERT_TRUE(h.WaitUntilWaiting() && h.SendCaller(std::string(200, 'x') + "\r"));
  ASSERT_TRUE(h.ExpectCaller(std::string(72, 'X') + "\r\n") && Line(""));
  ASSERT_TRUE(h.ExpectCaller(kFarewell));
  EXPECT_TRUE(h.WaitExit().ExitedWith(0));
  const std::vector<std::string> notes = Notes();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].find('\x1b'), std::string::npos) << Printable(notes[0]);
  EXPECT_EQ(notes[0].find('\x07'), std::string::npos) << Printable(notes[0]);
  const std::vector<std::string> fields = TabFields(notes[0]);
  ASSERT_EQ(fields.size(), 7u) << Printable(notes[0]);
  EXPECT_TRUE(fields[5].ends_with("OK")) << Printable(fields[5]);
  EXPECT_EQ(fields[6], std::string(72, 'X'));
}

// The page command runs once more for the note, with the note in its environment; and
// brellix-console lists the note, then --unread shows it once.
TEST_F(LeaveNote, PageCommandAndConsoleGetTheNote) {
  ASSERT_TRUE(
      PageThenSix(kStdio, {"--page-command",
                           "[ \"$BRELLIX_EVENT\" = note ] && printf '%s|%s|%s' \"$BRELLIX_EVENT\" "
                           "\"$BRELLIX_ANSWER\" \"$BRELLIX_NOTE\" > NOTE.TXT"}));
  ASSERT_TRUE(Line("y") && Line("first") && Line("second") && Line(""));
  ASSERT_TRUE(h.ExpectCaller(kFarewell));
  EXPECT_TRUE(h.WaitExit().ExitedWith(0));
  std::optional<std::string> seen;
  for (int i = 0; i < 200 && !(seen = h.ReadFile("NOTE.TXT")); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(seen, "note|1|FIRST\nSECOND");

  const auto console = [this](std::vector<std::string> args) {
    Harness run;
    args.insert(args.begin(), {"--dir", h.dir()});
    if (!run.ok() || !run.Start(kConsole, args)) return std::string("<not started>");
    const ExitResult result = run.WaitExit();
    return result.ExitedWith(0) ? run.SysopText() : "<" + result.Describe() + ">";
  };
  const std::string listing = console({"--notes"});
  EXPECT_NE(listing.find("  node 1  JOHN Q PUBLIC (Springfield)  paged with 1\n"
                         "    FIRST\n    SECOND\n"),
            std::string::npos)
      << listing;
  // --notes showed it: nothing is unread any more. A new note is, alone.
  EXPECT_EQ(console({"--notes", "--unread"}), "(no notes)\n");
  const std::string before = h.ReadFile("calldoor.notes").value_or("");
  h.WriteFile("calldoor.notes", before + "2026-12-24T10:00:00+0100\t3\tANN\tKent\t4\tSEE YOU\n",
              0640);
  EXPECT_EQ(console({"--notes", "--unread"}),
            "2026-12-24 10:00:00  node 3  ANN (Kent)  paged with 4\n    SEE YOU\n");
  EXPECT_EQ(console({"--notes", "--unread"}), "(no notes)\n");
  EXPECT_EQ(h.ReadFile("calldoor.notes"),
            before + "2026-12-24T10:00:00+0100\t3\tANN\tKent\t4\tSEE YOU\n")
      << "never rewritten";
}

}  // namespace
}  // namespace brellix::e2e
