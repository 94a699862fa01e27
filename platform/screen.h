// The local text screen the SysOp watches.
//
// Texts are bytes in the PC's character set and are shown as the PC shows them: every byte is a
// glyph, except BS (moves left), CR and LF (move the cursor). No byte passed here ever reaches
// the terminal as a control sequence of its own. Colours are the PC's sixteen foreground colours
// 0-15 in PC order (1 blue, 2 green, 4 red, 6 brown, 9 light blue, 14 yellow, 15 bright white).
#pragma once

#include <string_view>

namespace brellix {

class Screen {
 public:
  virtual ~Screen() = default;

  // Writes `text` at the cursor without a line end.
  virtual void Print(std::string_view text) = 0;

  // Writes `text` at the cursor, then a line end.
  virtual void PrintLine(std::string_view text) = 0;

  // Writes `count` line ends, as `count` calls of PrintLine("") do (a screen may write them in
  // one piece).
  virtual void PrintBlankLines(int count) {
    for (int i = 0; i < count; ++i) PrintLine("");
  }

  // Sets the foreground colour (0-15) of what is printed from now on.
  virtual void SetColor(int color) = 0;

  // Blanks the screen and puts the cursor at the top left.
  virtual void Clear() = 0;

  // Output from HoldOutput() to the matching ReleaseOutput() may be kept and shown at the
  // release in one piece: the same bytes in the same order. Holds nest. By default nothing is
  // kept. The door holds only around output with no wait and no send inside.
  virtual void HoldOutput() {}
  virtual void ReleaseOutput() {}
};

// HoldOutput() for the life of the object.
class HeldOutput {
 public:
  explicit HeldOutput(Screen& screen) : screen_(screen) { screen_.HoldOutput(); }
  ~HeldOutput() { screen_.ReleaseOutput(); }
  HeldOutput(const HeldOutput&) = delete;
  HeldOutput& operator=(const HeldOutput&) = delete;

 private:
  Screen& screen_;
};

}  // namespace brellix
