/*
 * Checks the interpreter by feeding it bytes and looking at the screen model afterwards. Two
 * tables cover text with cursor position and colours, each case on a fresh model. Two single tests
 * follow: one feeds the same input whole and byte by byte and compares the results, the other runs
 * a real PcConsole on a pseudo-terminal and feeds what it wrote.
 */
#include "console/ansi_interpreter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/pc_console.h"
#include "platform/test_pty.h"

namespace brellix {
namespace {

// The expected screen has its rows joined by LF, without trailing blanks or empty rows at the end.
// Row and column are the cursor after the input, counted from 0.
struct TextCase {
  const char* name;
  std::string input;
  std::string screen;
  int row;
  int column;
};

class AnsiInterpreterTextTest : public testing::TestWithParam<TextCase> {};

TEST_P(AnsiInterpreterTextTest, DrawsTheScreenTheProgramMeant) {
  ScreenModel model;
  // The interpreter is a temporary, gone after this line; the model is declared first and outlives
  // it, as the interpreter holds just a reference.
  AnsiInterpreter(model).Feed(GetParam().input);
  EXPECT_EQ(model.Text(), GetParam().screen);
  EXPECT_EQ(model.row(), GetParam().row);
  EXPECT_EQ(model.column(), GetParam().column);
}

// RelativeMoves, traced: down 5 and right 3 puts X at row 5, column 3, leaving the cursor at
// column 4; up 2 and left 2 puts Y at row 3, column 2, so the cursor ends at 3, 3. In the scroll
// case the line feed on row 24 lifts LAST to row 23; each r homes the cursor, hence the repeated
// moves. Literals such as "\x1b" "7" are split because a hex escape takes in every hex digit that
// follows.
INSTANTIATE_TEST_SUITE_P(
    Sequences, AnsiInterpreterTextTest,
    testing::Values(
        TextCase{"PlainText", "HELLO", "HELLO", 0, 5}, TextCase{"CrLf", "A\r\nB", "A\nB", 1, 1},
        TextCase{"CursorPosition", "\x1b[3;5HX", "\n\n    X", 2, 5},
        TextCase{"CursorPositionDefaultsToHome", "AB\x1b[HX", "XB", 0, 1},
        TextCase{"CursorPositionClamped", "\x1b[99;999HX",
                 std::string(24, '\n') + std::string(79, ' ') + "X", 24, 79},
        TextCase{"LastColumnWrapsOnlyWithTheNextGlyph", std::string(80, 'a') + "\x1b[2;1Hb",
                 std::string(80, 'a') + "\nb", 1, 1},
        TextCase{"LastColumnThenGlyphWraps", std::string(81, 'a'), std::string(80, 'a') + "\na", 1,
                 1},
        TextCase{"ClearKeepsTheCursor", "ABC\x1b[2JX", "   X", 0, 4},
        TextCase{"EraseToLineEnd", "ABCDEF\x1b[1;3H\x1b[K", "AB", 0, 2},
        TextCase{"RelativeMoves", "\x1b[5B\x1b[3CX\x1b[2A\x1b[2DY", "\n\n\n  Y\n\n   X", 3, 3},
        TextCase{"Utf8IsCp437", "\xe2\x96\x88\xc3\xa9", "\xdb\x82", 0, 2},
        TextCase{"Utf8WithoutCp437GlyphIsQuestionMark", "\xe2\x82\xac", "?", 0, 1},
        TextCase{"BrokenUtf8Dropped", "\xe2\x96Z\xff", "Z", 0, 1},
        TextCase{"OverlongAndSurrogateDropped", "\xe0\x80\xaf\xc0\xafZ\xed\xa0\x80", "Z", 0, 1},
        TextCase{"ControlBytesDropped",
                 "A\x07\x01\x7f"
                 "B",
                 "AB", 0, 2},
        TextCase{"OscStringDropped", "\x1b]0;title\x07OK", "OK", 0, 2},
        TextCase{"PrivateModesDropped", "\x1b[?25lOK\x1b[?25h", "OK", 0, 2},
        TextCase{"CharsetSelectionDropped", "\x1b(BOK", "OK", 0, 2},
        TextCase{"OverlongSequenceDroppedWhole", "\x1b[" + std::string(300, '1') + "HOK", "OK", 0,
                 2},
        TextCase{"SaveAndRestoreCursor",
                 "\x1b[5;5H\x1b"
                 "7\x1b[HA\x1b"
                 "8B",
                 "A\n\n\n\n    B", 4, 5},
        TextCase{"ResetClears",
                 "JUNK\x1b"
                 "cOK",
                 "OK", 0, 2},
        TextCase{"ScrollRegionLikeThePcConsole",
                 "\x1b[25;1HLAST\x1b[1;25r\x1b[25;1H\n\x1b[r\x1b[25;1HNEW",
                 std::string(23, '\n') + "LAST\nNEW", 24, 3}),
    [](const testing::TestParamInfo<TextCase>& info) { return info.param.name; });

// Colours are PC numbers: blue 1, green 2, red 4, and 8 for the bright half.
struct ColorCase {
  const char* name;
  std::string input;
  int foreground;
  int background;
};

class AnsiInterpreterColorTest : public testing::TestWithParam<ColorCase> {};

TEST_P(AnsiInterpreterColorTest, SetsThePcColours) {
  ScreenModel model;
  // The X is needed because the colours are read from a drawn cell, here the first one.
  AnsiInterpreter(model).Feed(GetParam().input + "X");
  EXPECT_EQ(model.cell(0, 0).foreground, GetParam().foreground);
  EXPECT_EQ(model.cell(0, 0).background, GetParam().background);
}

// Bold red expects 4 | 8 = 12, and 33;44 expects brown 6 on blue 1. Bold sent in a sequence of its
// own must carry over to a later colour: 1 | 8 = 9. The extended case expects 10, green with bold,
// which shows that 5 and 196 are skipped while the 1 after them still counts.
INSTANTIATE_TEST_SUITE_P(
    Sgr, AnsiInterpreterColorTest,
    testing::Values(ColorCase{"Default", "", 7, 0}, ColorCase{"Red", "\x1b[31m", 4, 0},
                    ColorCase{"BoldRedIsLightRed", "\x1b[1;31m", 12, 0},
                    ColorCase{"BoldFirstThenColour", "\x1b[1m\x1b[34m", 9, 0},
                    ColorCase{"BrightYellow", "\x1b[93m", 14, 0},
                    ColorCase{"BrownOnBlue", "\x1b[33;44m", 6, 1},
                    ColorCase{"LightGreyOnBlackAsThePcConsoleSets", "\x1b[31;41m\x1b[0;37;40m", 7,
                              0},
                    ColorCase{"ResetAll", "\x1b[1;35;46m\x1b[m", 7, 0},
                    ColorCase{"BoldOff", "\x1b[1;32m\x1b[22m", 2, 0},
                    ColorCase{"BackgroundOnlyKeepsForeground", "\x1b[36m\x1b[41m", 3, 4},
                    ColorCase{"ExtendedColoursSkipped", "\x1b[32;38;5;196;1m", 10, 0}),
    [](const testing::TestParamInfo<ColorCase>& info) { return info.param.name; });

TEST(AnsiInterpreterTest, SequencesSplitAcrossFeedsAreWhole) {
  const std::string input = "\x1b[1;33mYELLOW \xe2\x96\x88\x1b[10;20HX";
  ScreenModel whole;
  AnsiInterpreter(whole).Feed(input);
  ScreenModel split;
  // Has to be one named object, unlike the temporary above, since the unfinished sequence is kept
  // inside it from one Feed to the next.
  AnsiInterpreter interpreter(split);
  // One byte per call cuts at every possible place, including inside the three-byte block
  // character.
  for (char c : input) interpreter.Feed(std::string(1, c));
  EXPECT_EQ(split.Text(), whole.Text());
  // Compares the whole cell, so the colours set by the split SGR sequence are checked too.
  EXPECT_EQ(split.cell(0, 0), whole.cell(0, 0));
  EXPECT_EQ(split.row(), whole.row());
  EXPECT_EQ(split.column(), whole.column());
}

// PcConsole takes a keyboard, but this test just writes, so there is no key to give.
class NoKeys : public Keyboard {
 public:
  std::string Poll() override { return ""; }
};

// The tune programs' console as it really writes to a terminal: its clear, cursor, text and
// scrolling come out on the model as the PC would show them.
TEST(AnsiInterpreterTest, ReadsThePcConsolesOutput) {
  TestPty pty;
  ASSERT_TRUE(pty.ok());
  termios raw{};
  tcgetattr(pty.slave(), &raw);
  // Raw mode turns off the terminal's output processing, which could otherwise turn LF into CR LF
  // before the test reads it. It is set before the console writes anything.
  cfmakeraw(&raw);
  tcsetattr(pty.slave(), TCSANOW, &raw);
  NoKeys keys;
  ScreenModel model;
  AnsiInterpreter interpreter(model);
  {
    PcConsole console(keys, pty.slave());
    console.ClearScreen();
    console.SetCursor(2, 10);
    // Eight characters from column 10 put the block at column 18 and glyph 0x01 at column 19. The
    // '$' ends the text.
    const std::string banner = "BRELLIX \xdb\x01$ignored";
    console.PrintDollarText(
        std::span(reinterpret_cast<const std::uint8_t*>(banner.data()), banner.size()));
    // Five digits fill columns 75 to 79 of the last row; the sixth wraps and scrolls the screen,
    // which takes the banner from row 2 to row 1.
    console.SetCursor(24, 75);
    const std::string tail = "0123456789$";
    console.PrintDollarText(
        std::span(reinterpret_cast<const std::uint8_t*>(tail.data()), tail.size()));
    // Fed while the console still exists, so nothing written when it is destroyed can reach the
    // model.
    interpreter.Feed(pty.Shown());
  }
  EXPECT_EQ(model.cell(1, 10).glyph, 'B');  // scrolled up one row by the wrap on the last row
  EXPECT_EQ(model.cell(1, 18).glyph, 0xdb);
  // The interpreter drops a bare 0x01 as a control byte, so this passes only if the console sent
  // the glyph as a printable character.
  EXPECT_EQ(model.cell(1, 19).glyph, 0x01);
  EXPECT_EQ(model.cell(23, 75).glyph, '0');
  EXPECT_EQ(model.cell(24, 0).glyph, '5');
  EXPECT_EQ(model.row(), 24);
  // The digits 5 to 9 take columns 0 to 4; a '$' drawn by mistake would make this 6.
  EXPECT_EQ(model.column(), 5);
}

}  // namespace
}  // namespace brellix
