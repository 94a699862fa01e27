/*
 * Checks the rendered bytes in two ways: by replaying them onto another model and comparing the
 * two screens, and by looking for exact sequences in the output. BusyScreen supplies a crowded
 * model for the replays, while the byte checks use nearly empty ones.
 */
#include "console/screen_render.h"

#include <gtest/gtest.h>

#include <string>

#include "console/ansi_interpreter.h"
#include "testing/screen_compare.h"

namespace brellix {
namespace {

ScreenModel BusyScreen() {
  ScreenModel model;
  for (int r = 0; r < kScreenRows; ++r) {
    model.SetColors(r % 16, r % 3 == 0 ? 1 : 0);
    // Glyph codes run from 1 to 255 and start again at 1, so 0 is never printed: row 0 ends with
    // 80, and row 3 reaches 255 in column 14.
    std::string row;
    for (int c = 0; c < kScreenColumns; ++c)
      row.push_back(static_cast<char>(1 + (r * 80 + c) % 255));
    model.MoveTo(r, 0);
    // The last row gets 79 glyphs, so the print stops short of the bottom right cell.
    model.Print(row.substr(0, r == kScreenRows - 1 ? 79 : 80));
  }
  model.SetColors(13, 0);
  model.MoveTo(12, 34);
  return model;
}

TEST(ScreenRenderTest, RedrawShowsTheWholeScreenOnAnyTerminalState) {
  ScreenModel model = BusyScreen();
  // The terminal the console had before: something else entirely on it.
  ScreenModel garbage;
  garbage.SetColors(4, 6);
  // 2000 is 80 times 25, one '#' for each cell.
  garbage.Print(std::string(2000, '#'));
  ExpectSameScreen(model, ReplayedOnto(RenderScreen(model), garbage));
}

TEST(ScreenRenderTest, BlankScreenIsTinyAndEndsAtTheCursor) {
  ScreenModel model;
  model.MoveTo(3, 9);
  std::string out = RenderScreen(model);
  EXPECT_LT(out.size(), 40u);
  // Row 3 and column 9 count from 0 and the sequence from 1; it is 7 bytes long.
  EXPECT_EQ(out.substr(out.size() - 7), "\x1b[4;10H");
}

TEST(ScreenRenderTest, ColoursAreSentOnlyWhereTheyChange) {
  ScreenModel model;
  model.SetColors(14, 0);
  model.Print("YELLOW TEXT");
  std::string out = RenderScreen(model);
  // Colour 14 is bright with hue 3, hence 93. The space between the words has the same colours, so
  // no sequence splits the text.
  EXPECT_NE(out.find("\x1b[93m\x1b[40mYELLOW TEXT"), std::string::npos) << out;
}

TEST(ScreenRenderTest, GlyphsAreUtf8NeverControlBytes) {
  ScreenModel model;
  model.Print("\x1b\x07\x9b\xdb");
  std::string out = RenderScreen(model);
  EXPECT_NE(out.find("\xe2\x86\x90\xe2\x80\xa2\xc2\xa2\xe2\x96\x88"), std::string::npos);
  // ESC can't be checked this way, because the output's own sequences contain it.
  EXPECT_EQ(out.find('\x07'), std::string::npos);
  EXPECT_EQ(out.find('\x9b'), std::string::npos);
}

TEST(ScreenRenderTest, RenderRowsRedrawsOnlyThoseRows) {
  ScreenModel model = BusyScreen();
  ScreenModel before = model;
  // The erase leaves old glyphs in `before` on rows 5 and 6, so the redraw has to send blanks over
  // them.
  model.Erase(5, 0, 6, 79);
  ExpectSameScreen(model, ReplayedOnto(RenderRows(model, 5, 6), before));
}

}  // namespace
}  // namespace brellix
