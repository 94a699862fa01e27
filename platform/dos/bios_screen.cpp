/*
 * Draws text through the video BIOS, with Write as the common path for the printing methods. Write
 * reads the cursor once, tracks it in a local copy while drawing, and puts it back into the BIOS
 * at the end.
 */
#include "platform/dos/bios_screen.h"

#include "platform/dos/dos_calls.h"

namespace brellix {
namespace {

constexpr int kColumns = 80;
constexpr int kBottomRow = 24;

struct Cursor {
  int row;
  int column;
};

Cursor GetCursor() {
  dos::Registers r;
  r.ax = 0x0300;
  dos::Int10(r);
  return {r.dx >> 8, r.dx & 0xFF};
}

void SetCursor(Cursor at) {
  dos::Registers r;
  r.ax = 0x0200;
  r.dx = static_cast<std::uint16_t>((at.row << 8) | at.column);
  dos::Int10(r);
}

// The BIOS teletype for the moves it does well: BS, CR and LF (with the scroll at the bottom).
void Teletype(char c) {
  dos::Registers r;
  r.ax = static_cast<std::uint16_t>(0x0E00 | static_cast<unsigned char>(c));
  dos::Int10(r);
}

// AH=09h draws with the attribute but leaves the cursor where it was, so Write advances it.
void Glyph(unsigned char c, std::uint8_t attribute) {
  dos::Registers r;
  r.ax = static_cast<std::uint16_t>(0x0900 | c);
  r.bx = attribute;
  r.cx = 1;
  dos::Int10(r);
}

}  // namespace

void BiosScreen::Write(std::string_view text, bool controls) {
  Cursor at = GetCursor();
  for (char c : text) {
    if (controls && (c == '\b' || c == '\r' || c == '\n')) {
      // The BIOS cursor lags behind `at` while glyphs are drawn, and the teletype acts at the BIOS
      // cursor.
      SetCursor(at);
      Teletype(c);
      at = GetCursor();
      continue;
    }
    SetCursor(at);
    Glyph(static_cast<unsigned char>(c), attribute_);
    if (++at.column == kColumns) {
      at.column = 0;
      if (at.row == kBottomRow) {
        SetCursor(at);
        // Scrolls one row; `at` stays at row 24, column 0.
        Teletype('\n');
      } else {
        ++at.row;
      }
    }
  }
  SetCursor(at);
}

void BiosScreen::Print(std::string_view text) { Write(text, true); }

void BiosScreen::PrintLine(std::string_view text) {
  Write(text, true);
  Write("\r\n", true);
}

void BiosScreen::PrintGlyphs(std::string_view text) { Write(text, false); }

void BiosScreen::SetColor(int color) { attribute_ = static_cast<std::uint8_t>(color & 0x0F); }

void BiosScreen::Clear() {
  dos::Registers r;
  r.ax = 0x0600;
  r.bx = 0x0700;
  r.cx = 0x0000;
  // The window's last corner: row 24 (18h), column 79 (4Fh).
  r.dx = 0x184F;
  dos::Int10(r);
  SetCursor({0, 0});
}

}  // namespace brellix
