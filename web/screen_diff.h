// ScreenDiff: what the page is sent so that its copy of a node's screen matches the model.
//
// The diff keeps the screen as it last sent it. Full gives the whole screen; Changes gives only
// the rows whose cells differ from what was sent, and the cursor, or "" when nothing changed
// (not even the cursor). Either way the sent copy then equals the model. The message is one
// JSON object:
//
//   {"t":"screen","full":true|false,"rows":[[ROW,"TEXT","COLOURS"],...],"cursor":[ROW,COLUMN]}
//
// TEXT holds the row's 80 glyphs, each the UTF-8 of its CP437 glyph (Cp437Glyph: never a control
// code); COLOURS holds 160 hex digits, each cell's foreground then background (0-f, PC order).
#pragma once

#include <array>
#include <string>

#include "console/screen_model.h"

namespace brellix {

class ScreenDiff {
 public:
  std::string Full(const ScreenModel& model);
  std::string Changes(const ScreenModel& model);

 private:
  std::string Message(const ScreenModel& model, bool full);

  std::array<std::array<ScreenCell, kScreenColumns>, kScreenRows> sent_{};
  int row_ = -1;
  int column_ = -1;
};

}  // namespace brellix
