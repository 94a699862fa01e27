/*
 * Drives Door::ReadLine with scripted input from the keyboard and the caller's line. The table
 * checks the finished line together with what each side saw, because the two echoes differ after
 * an erase. The tests after it cover input that came too early, local mode and the length limit.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "door/item_files.h"
#include "testing/door_fixture.h"

namespace brellix::testing {
namespace {

using namespace std::string_literals;

// `typed` is played in order, each entry being one chunk. The chunk boundaries matter: "\r" alone
// ends the line, while "1\r" is text.
struct LineCase {
  const char* name;
  std::vector<InputEvent> typed;
  std::string selection;
  std::string caller_sees;
  std::string sysop_sees;
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class ReadLine : public ::testing::TestWithParam<LineCase> {};

// A script with entries left over means that an earlier chunk ended the line, which the final
// check reports.
TEST_P(ReadLine, BuildsTheLineAndEchoesItBothWays) {
  const LineCase& c = GetParam();
  DoorHarness h;
  h.fake.line.SerialOpen(1, 0, 8, 0, 2400, 0);
  h.fake.input_wait.Script(c.typed);

  h.door.ReadLine();

  EXPECT_EQ(h.door.Selection, c.selection);
  EXPECT_EQ(h.door.TypedCount, static_cast<int>(c.selection.size()));
  EXPECT_EQ(h.fake.line.Received(), c.caller_sees);
  EXPECT_EQ(h.fake.screen.shown, c.sysop_sees);
  EXPECT_TRUE(h.fake.input_wait.script.empty()) << "the line ended before all input was read";
}

// A chunk is judged by its first byte. "1\r" is kept whole, while "\r\n" is dropped because it is
// no lone CR and starts below byte 32. Byte 31 alone is dropped, but with a letter after it sorts
// above "\x1f" and passes. An erase goes to the caller as "\b \b", while the SysOp's screen gets a
// line end after it. With nothing typed, a backspace has no echo. In BothSidesTyping "45" counts
// as two bytes, so one backspace leaves 1234.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadLine,
    ::testing::Values(
        LineCase{"FirstKeyBackspace", {Key("\b"), Key("\r")}, "", "", ""},
        LineCase{"EraseFromTheKeyboard",
                 {Key("1"), Key("\b"), Key("2"), Key("\r")},
                 "2",
                 "1\b \b2",
                 "1\b \b\n2"},
        LineCase{"EraseFromTheCaller",
                 {Caller("1"), Caller("\b"), Caller("2"), Caller("\r")},
                 "2",
                 "1\b \b2",
                 "1\b \b\n2"},
        LineCase{"LowerCaseLettersOnlyAreRaised",
                 {Key("a"), Caller("b{|}`~"), Key("\r")},
                 "AB{|}`~",
                 "AB{|}`~",
                 "AB{|}`~"},
        LineCase{"CrFirstEndsAnEmptyLine", {Caller("\r")}, "", "", ""},
        LineCase{"LoneControlBytesDropped",
                 {Caller("\x7f"), Key("\t"), Caller("\x1b"), Caller("\n"), Key("\0H"s),
                  Caller("\x1f"), Caller("\x80"), Key("\xC9"), Key("x"), Key("\r")},
                 "X",
                 "X",
                 "X"},
        LineCase{"DigitAndCrInOneChunkDoNotEndTheLine",
                 {Caller("1\r"), Caller("\r")},
                 "1\r",
                 "1\r",
                 "1\r"},
        LineCase{
            "CrLfInOneChunkIsDropped", {Caller("\r\n"), Caller("5"), Caller("\r")}, "5", "5", "5"},
        LineCase{"ArrowKeySequenceDroppedWhole",
                 {Caller("\x1b[A"), Caller("ab\x1b"), Key("\r")},
                 "AB\x1b",
                 "AB\x1b",
                 "AB\x1b"},
        LineCase{"TwoBackspacesInOneChunkAreNoErase",
                 {Key("1"), Key("2"), Caller("\b\b"), Key("\r")},
                 "12",
                 "12",
                 "12"},
        LineCase{"Byte31WithALetterAccepted",
                 {Caller("\x1f"
                         "a"),
                  Key("\r")},
                 "\x1f"
                 "A",
                 "\x1f"
                 "A",
                 "\x1f"
                 "A"},
        LineCase{"BothSidesTyping",
                 {Key("1"), Caller("2"), Key("3"), Caller("45"), Caller("\b"), Caller("\r")},
                 "1234",
                 "12345\b \b",
                 "12345\b \b\n"},
        LineCase{"KeyWinsOverTheCallerInTheSamePass",
                 {Key("5"), KeyAndCaller("\r", "9")},
                 "5",
                 "5",
                 "5"},
        LineCase{"EraseStopsAtTheStartOfTheLine",
                 {Key("7"), Key("\b"), Key("\b"), Caller("\b"), Key("8"), Key("\r")},
                 "8",
                 "7\b \b8",
                 "7\b \b\n8"}),
    [](const auto& info) { return std::string(info.param.name); });

// The early "9\r" is cleared before the first pass. Without that it would end the line at once or
// add a 9 to it.
TEST(ReadLineInput, WhatTheCallerSentBeforeTheLineNeverCounts) {
  DoorHarness h;
  h.fake.line.SerialOpen(1, 0, 8, 0, 2400, 0);
  h.fake.line.Arrive("9\r");
  h.fake.input_wait.Script({Key("1"), Key("\r")});
  h.door.ReadLine();
  EXPECT_EQ(h.door.Selection, "1");
  EXPECT_EQ(h.fake.line.Received(), "1");
}

// Opening with 0 as the first argument gives local mode. The caller's CR comes between the two
// keys, so if it counted, the line would end as "O".
TEST(ReadLineInput, InLocalModeOnlyTheKeyboardCountsAndNothingIsSent) {
  DoorHarness h;
  h.fake.line.SerialOpen(0, 0, 0, 0, 0, 0);
  h.fake.input_wait.Script({Caller("X"), Key("o"), Caller("\r"), Key("k"), Key("\r")});
  h.door.ReadLine();
  EXPECT_EQ(h.door.Selection, "OK");
  EXPECT_EQ(h.fake.screen.shown, "OK");
  EXPECT_EQ(h.fake.line.Received(), "");
}

// `full` is 32766 bytes. "yy" would make 32768 and is dropped, "y" fills the line to 32767, and
// "z" no longer fits. The backspace frees one byte for "q".
TEST(ReadLineInput, TheLineStopsGrowingAtTheLongestText) {
  DoorHarness h;
  h.fake.line.SerialOpen(1, 0, 8, 0, 2400, 0);
  const std::string full(kMaxTextLength - 1, 'X');
  // A chunk that would pass the limit is dropped without echo; erase and short chunks still work.
  h.fake.input_wait.Script(
      {Caller(full), Caller("yy"), Caller("y"), Caller("z"), Key("\b"), Caller("q"), Key("\r")});
  h.door.ReadLine();
  // EXPECT_TRUE keeps a failure from printing both 32767-byte texts.
  EXPECT_TRUE(h.door.Selection == full + "Q");
  // This is also the largest value a 16-bit signed count can hold.
  EXPECT_EQ(h.door.TypedCount, 32767);
  EXPECT_TRUE(h.fake.line.Received() == full + "Y\b \bQ");

  // A chunk too long for an empty line is dropped whole and not cut to fit, so neither side sees
  // an echo.
  DoorHarness whole;
  whole.fake.line.SerialOpen(1, 0, 8, 0, 2400, 0);
  whole.fake.input_wait.Script({Caller(std::string(40000, 'n')), Key("\r")});
  whole.door.ReadLine();
  EXPECT_EQ(whole.door.Selection, "");
  EXPECT_EQ(whole.fake.line.Received(), "");
  EXPECT_EQ(whole.fake.screen.shown, "");
}

}  // namespace
}  // namespace brellix::testing
