// ScreenModel: the door's 80x25 local screen as the PC holds it, and how each change looks on a
// terminal.
//
// Every cell holds a glyph byte (CP437) and a colour pair (foreground and background 0-15, PC
// order: 1 blue, 4 red, 6 brown ...). A new model is blank, light grey on black, cursor at the top
// left. Print writes as the PC's teletype does: BS moves one column left (never past column 0,
// erasing nothing), CR goes to column 0, LF goes one row down in the same column, and every other
// byte is a glyph; after column 79 the cursor wraps to the start of the next row. Going down from
// the bottom row of the scroll region (the whole screen unless SetScrollRegion narrowed it)
// scrolls the region up one row, its new bottom row blank in the current colours. PrintLine is
// Print, then CR LF. Clear blanks every cell in the current colours and homes the cursor. MoveTo
// places the cursor, clamped to the screen. Erase blanks a run of cells without moving the cursor.
//
// Each change also appends to `echo` (when not null) the terminal bytes that make the same change
// on a terminal showing the model from its top left (screen_render.h makes them): glyphs as UTF-8,
// an explicit cursor move after every wrap and scroll, and scrolls confined to the model's rows,
// so the terminal's own size and autowrap never matter. No byte given to the model ever reaches
// the echo as a control code.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace brellix {

inline constexpr int kScreenRows = 25;
inline constexpr int kScreenColumns = 80;
inline constexpr int kLightGrey = 7;

struct ScreenCell {
  std::uint8_t glyph = ' ';
  std::uint8_t foreground = kLightGrey;
  std::uint8_t background = 0;
  bool operator==(const ScreenCell&) const = default;
};

class ScreenModel {
 public:
  void Print(std::string_view text, std::string* echo = nullptr);
  void PrintLine(std::string_view text, std::string* echo = nullptr);
  void Clear(std::string* echo = nullptr);
  void SetColors(int foreground, int background, std::string* echo = nullptr);
  void MoveTo(int row, int column, std::string* echo = nullptr);

  // One glyph at the cursor, then the cursor advances (wrapping and scrolling as Print does).
  void PutGlyph(std::uint8_t glyph, std::string* echo = nullptr);
  // One glyph at the cursor, the cursor left where it is (a terminal's last column).
  void PutGlyphInPlace(std::uint8_t glyph, std::string* echo = nullptr);
  // BS, CR and LF as Print takes them.
  void Backspace(std::string* echo = nullptr);
  void CarriageReturn(std::string* echo = nullptr);
  void LineFeed(std::string* echo = nullptr);

  // Blanks the cells from (row, column) to (last_row, last_column), both included, in reading
  // order, in the current colours.
  void Erase(int row, int column, int last_row, int last_column, std::string* echo = nullptr);

  // Rows `top` to `bottom` (0-24, top < bottom) scroll on their own; an invalid pair means the
  // whole screen.
  void SetScrollRegion(int top, int bottom);

  const ScreenCell& cell(int row, int column) const { return cells_[row][column]; }
  int row() const { return row_; }
  int column() const { return column_; }
  int foreground() const { return foreground_; }
  int background() const { return background_; }

  // The screen's text, rows joined by LF, each row's trailing blanks dropped (for tests and
  // messages; glyph bytes as they are).
  std::string Text() const;

 private:
  void Down(std::string* echo);
  void ScrollUp(std::string* echo);
  ScreenCell Blank() const;

  std::array<std::array<ScreenCell, kScreenColumns>, kScreenRows> cells_{};
  int row_ = 0;
  int column_ = 0;
  int foreground_ = kLightGrey;
  int background_ = 0;
  int top_ = 0;
  int bottom_ = kScreenRows - 1;
};

}  // namespace brellix
