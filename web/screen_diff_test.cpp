/*
 * Checks the JSON that ScreenDiff gives for a ScreenModel, by searching its text instead of
 * parsing it. The first tests draw on the model directly; the last one feeds it through
 * AnsiInterpreter and compares the rows named with a cell-by-cell comparison of its own.
 */
#include "web/screen_diff.h"

#include <gtest/gtest.h>

#include <string>

#include "console/ansi_interpreter.h"

namespace brellix {
namespace {

// Moves on by one character after a match, so overlapping matches count too.
int CountOf(const std::string& text, const std::string& part) {
  int count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

TEST(ScreenDiff, FullSendsEveryRowAndTheCursor) {
  ScreenModel model;
  model.PrintLine("CALLER: JOHN Q PUBLIC");
  ScreenDiff diff;
  const std::string full = diff.Full(model);
  EXPECT_TRUE(full.starts_with(R"({"t":"screen","full":true,"rows":[[0,"CALLER: JOHN Q PUBLIC)"));
  // 25 rows are joined by 24 separators, hence the minus one.
  EXPECT_EQ(CountOf(full, "],["), kScreenRows - 1) << "25 rows";
  EXPECT_NE(full.find(R"("cursor":[1,0]})"), std::string::npos);
}

TEST(ScreenDiff, ChangesSendOnlyChangedRowsAndNothingWhenNothingChanged) {
  ScreenModel model;
  ScreenDiff diff;
  // Called for its effect: it records the blank screen as sent, so the next Changes has nothing to
  // report.
  diff.Full(model);
  EXPECT_EQ(diff.Changes(model), "");
  model.MoveTo(5, 10);
  EXPECT_EQ(diff.Changes(model), R"({"t":"screen","full":false,"rows":[],"cursor":[5,10]})")
      << "the cursor alone";
  model.SetColors(14, 1);
  model.Print("HI");
  const std::string change = diff.Changes(model);
  EXPECT_EQ(CountOf(change, "[5,\""), 1);
  EXPECT_EQ(CountOf(change, "\"],["), 0) << "one row only";
  // The expected colours of row 5: two digits a cell, "70" for grey on black. "HI" starts at
  // column 10, so digits 20 to 23 become "e1e1", which is 14 on 1 twice.
  std::string colours = std::string(160, '0');
  for (int column = 0; column < 80; ++column) colours.replace(2 * column, 2, "70");
  colours.replace(20, 4, "e1e1");
  EXPECT_NE(change.find(colours), std::string::npos);
  EXPECT_EQ(diff.Changes(model), "");
}

TEST(ScreenDiff, GlyphsAreCp437AsUtf8AndNeverControlCodes) {
  ScreenModel model;
  // The last two are the quote and the backslash, which must come out escaped within a JSON
  // string.
  for (unsigned char glyph : {0x01, 0x1b, 0x7f, 0xb0, 0xdb, 0x22, 0x5c}) model.PutGlyph(glyph);
  ScreenDiff diff;
  const std::string full = diff.Full(model);
  EXPECT_NE(full.find("☺←⌂░█\\\"\\\\"), std::string::npos) << full.substr(0, 120);
  for (char c : full) EXPECT_GE(static_cast<unsigned char>(c), 0x20) << "no control byte";
}

TEST(ScreenDiff, ChangesNameExactlyTheRowsThatDiffer) {
  ScreenModel model;
  AnsiInterpreter interpreter(model);
  ScreenDiff diff;
  diff.Full(model);
  // The fifth step prints text that looks like the start of a row. Its quotes are escaped in the
  // JSON, so it does not match the mark searched for below.
  const char* steps[] = {"\x1b[2J\x1b[1;33mHELLO", "\r\nWORLD\x1b[10;5H\x1b[44mX",
                         "\x1b[1;1H\x1b[K",        "\x1b[25;1H\n\n\nSCROLLED",
                         "\x1b[3;1H\"[4,\"\"",     "\x1b[40m\x1b[2J"};
  for (const char* step : steps) {
    // Equals what the diff last sent, because Changes runs after each step.
    const ScreenModel before = model;
    interpreter.Feed(step);
    const std::string change = diff.Changes(model);
    for (int row = 0; row < kScreenRows; ++row) {
      bool differs = false;
      for (int column = 0; column < kScreenColumns; ++column) {
        differs = differs || before.cell(row, column) != model.cell(row, column);
      }
      const std::string mark = "[" + std::to_string(row) + ",\"";
      EXPECT_EQ(change.find(mark) != std::string::npos, differs) << step << " row " << row;
    }
  }
}

}  // namespace
}  // namespace brellix
