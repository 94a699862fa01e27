// The SysOp's screen on DOS: the 80x25 colour text screen through the video BIOS (INT 10h).
//
// Every byte is drawn as its glyph in the current colour (control bytes too: a byte 7 shows
// its glyph, it never rings), except BS (the cursor moves left, not past column 0), CR (to
// column 0) and LF (down a row; the screen scrolls up at the bottom). Text wraps after column
// 79. SetColor sets the foreground colour 0-15 on black; Clear blanks the screen in light grey
// and puts the cursor at the top left. The cursor is read from the BIOS at each call, so what a
// tune program leaves on the screen is written after, not over.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/screen.h"

namespace brellix {

class BiosScreen : public Screen {
 public:
  void Print(std::string_view text) override;
  void PrintLine(std::string_view text) override;
  void SetColor(int color) override;
  void Clear() override;

  // Writes every byte of `text` as its glyph, CR, LF and BS included.
  void PrintGlyphs(std::string_view text);

 private:
  void Write(std::string_view text, bool controls);

  std::uint8_t attribute_ = 0x07;
};

}  // namespace brellix
