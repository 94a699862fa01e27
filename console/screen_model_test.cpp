/*
 * Checks the screen model from two sides: the cells, text and cursor after each operation, and the
 * echo. Echo tests replay the collected bytes on a blank terminal and compare screens, or scan
 * them for stray control bytes. Each test builds its own model, so no state passes between them.
 */
#include "console/screen_model.h"

#include <gtest/gtest.h>

#include <string>

#include "console/ansi_interpreter.h"
#include "testing/screen_compare.h"

namespace brellix {
namespace {

TEST(ScreenModelTest, PrintsAtTheCursorAndPrintLineEndsTheLine) {
  ScreenModel model;
  model.Print("CALLER: ");
  model.PrintLine("JOHN");
  model.Print("NEXT");
  EXPECT_EQ(model.Text(), "CALLER: JOHN\nNEXT");
  EXPECT_EQ(model.row(), 1);
  EXPECT_EQ(model.column(), 4);
}

struct ControlCase {
  // Becomes part of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  std::string text;
  std::string screen;
  int row;
  int column;
};

class ScreenModelControlTest : public testing::TestWithParam<ControlCase> {};

TEST_P(ScreenModelControlTest, MovesTheCursorAsThePcTeletype) {
  ScreenModel model;
  model.Print(GetParam().text);
  EXPECT_EQ(model.Text(), GetParam().screen);
  EXPECT_EQ(model.row(), GetParam().row);
  EXPECT_EQ(model.column(), GetParam().column);
}

// In the line feed case AB leaves the cursor at column 2, so C lands at column 2 of row 1 and the
// cursor ends at 3. In the wrap case the 80th x already moves the cursor to row 1, and y then
// takes it to column 1.
INSTANTIATE_TEST_SUITE_P(
    Controls, ScreenModelControlTest,
    testing::Values(ControlCase{"BackspaceMovesLeftWithoutErasing", "AB\b", "AB", 0, 1},
                    ControlCase{"BackspaceThenTextOverwrites", "AB\bC", "AC", 0, 2},
                    ControlCase{"BackspaceStopsAtColumnZero", "\b\bA", "A", 0, 1},
                    ControlCase{"EraseSequenceBlanksTheLastGlyph", "AB\b \b", "A", 0, 1},
                    ControlCase{"CarriageReturnGoesToColumnZero", "ABC\rX", "XBC", 0, 1},
                    ControlCase{"LineFeedKeepsTheColumn", "AB\nC", "AB\n  C", 1, 3},
                    ControlCase{"OtherControlBytesAreGlyphs", "\x1b[2J\t\a", "\x1b[2J\t\a", 0, 6},
                    ControlCase{"WrapsAfterColumn79", std::string(80, 'x') + "y",
                                std::string(80, 'x') + "\ny", 1, 1}),
    [](const testing::TestParamInfo<ControlCase>& info) { return info.param.name; });

TEST(ScreenModelTest, ScrollsAtTheBottomKeepingTheLast25Rows) {
  ScreenModel model;
  for (int i = 0; i < 30; ++i) model.PrintLine("LINE " + std::to_string(i));
  EXPECT_EQ(model.row(), 24);
  EXPECT_EQ(model.column(), 0);
  std::string text = model.Text();
  EXPECT_EQ(text.substr(0, 7), "LINE 6\n");
  EXPECT_EQ(text.substr(text.size() - 7), "LINE 29");
}

TEST(ScreenModelTest, WrapOnTheLastRowScrolls) {
  ScreenModel model;
  model.MoveTo(24, 0);
  // The 80th z fills row 24 and scrolls at once, moving the z row to 23 before the exclamation
  // mark is printed.
  model.Print(std::string(80, 'z') + "!");
  EXPECT_EQ(model.cell(23, 0).glyph, 'z');
  EXPECT_EQ(model.cell(24, 0).glyph, '!');
  EXPECT_EQ(model.row(), 24);
}

TEST(ScreenModelTest, ClearBlanksInTheCurrentColoursAndHomes) {
  ScreenModel model;
  model.Print("OLD");
  model.SetColors(14, 1);
  model.Clear();
  EXPECT_EQ(model.Text(), "");
  EXPECT_EQ(model.cell(10, 10), (ScreenCell{' ', 14, 1}));
  EXPECT_EQ(model.row(), 0);
  EXPECT_EQ(model.column(), 0);
}

TEST(ScreenModelTest, CellsKeepTheColourTheyWerePrintedIn) {
  ScreenModel model;
  model.SetColors(2, 0);
  model.Print("1");
  model.SetColors(11, 0);
  model.Print("A");
  EXPECT_EQ(model.cell(0, 0), (ScreenCell{'1', 2, 0}));
  EXPECT_EQ(model.cell(0, 1), (ScreenCell{'A', 11, 0}));
  EXPECT_EQ(model.foreground(), 11);
}

TEST(ScreenModelTest, ScrollRegionScrollsOnlyItsRows) {
  ScreenModel model;
  model.PrintLine("TOP");
  model.SetScrollRegion(1, 3);
  model.MoveTo(1, 0);
  // A, B and C fill rows 1 to 3; the line feed after C scrolls A out and D takes row 3. TOP on row
  // 0 lies outside the region and stays.
  model.Print("A\r\nB\r\nC\r\nD");
  EXPECT_EQ(model.Text(), "TOP\nB\nC\nD");
}

// Whatever is done to the model, its echo played on a blank terminal shows the same screen.
TEST(ScreenModelTest, EchoReproducesEveryChange) {
  ScreenModel model;
  std::string echo;
  model.SetColors(14, 0, &echo);
  model.PrintLine("BANNER \x01\x1b[31m\xdb", &echo);
  model.SetColors(2, 0, &echo);
  model.Print("AB\bC\rD\nE", &echo);
  // Lengths run from 0 to 117, so this covers empty lines, lines within a row and, from i = 27 (81
  // glyphs), lines that wrap, with scrolling on the way.
  for (int i = 0; i < 40; ++i)
    model.PrintLine(std::string(static_cast<std::size_t>(i * 3), 'w'), &echo);
  model.SetColors(12, 4, &echo);
  model.Print(std::string(85, '\xb1'), &echo);
  model.Erase(3, 5, 4, 10, &echo);
  model.MoveTo(7, 70, &echo);
  // From column 70 ten glyphs fit on row 7, and the other twelve go on to row 8.
  model.Print("WRAPPING PAST THE EDGE", &echo);
  // Compared before Clear as well as at the end, since Clear would wipe out any earlier
  // difference.
  ExpectSameScreen(model, ReplayedOnto(echo));
  model.Clear(&echo);
  model.Print("AFTER", &echo);
  ExpectSameScreen(model, ReplayedOnto(echo));
}

TEST(ScreenModelTest, EchoHoldsNoControlByteOfTheText) {
  ScreenModel model;
  std::string echo;
  std::string every_byte;
  for (int b = 0; b < 256; ++b) {
    // The three bytes left out act as cursor controls in Print. The other 253 are glyphs, filling
    // three rows and 13 columns of a fourth, so the echo includes wraps but no scroll.
    if (b != '\b' && b != '\r' && b != '\n') every_byte.push_back(static_cast<char>(b));
  }
  model.Print(every_byte, &echo);
  // Only the model's own sequences: every ESC opens a CSI ending in H, m, J or r.
  for (std::size_t i = 0; i < echo.size(); ++i) {
    // Unsigned, because the UTF-8 bytes of glyphs are 0x80 and above and would be negative in a
    // signed char, failing the range check below.
    auto byte = static_cast<unsigned char>(echo[i]);
    if (byte == 0x1b) {
      ASSERT_EQ(echo[i + 1], '[');
      std::size_t end = echo.find_first_of("HmJr", i + 2);
      ASSERT_NE(end, std::string::npos);
      for (std::size_t j = i + 2; j < end; ++j)
        ASSERT_TRUE(std::isdigit(echo[j]) || echo[j] == ';');
      // Continues after the sequence's final byte, so its parameters are not examined again as
      // text.
      i = end;
    } else {
      ASSERT_TRUE(byte >= 0x20 || byte == '\n') << "byte " << int(byte) << " at " << i;
    }
  }
}

}  // namespace
}  // namespace brellix
