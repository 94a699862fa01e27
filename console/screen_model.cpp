/*
 * Keeps a grid of coloured glyphs with a cursor, and describes each change as terminal bytes for a
 * display that follows along. Text goes through Print to the cursor methods and PutGlyph; wraps
 * and line feeds meet in Down, which alone decides whether to scroll. The echo is relative to what
 * the terminal already shows, so a caller that skips it for one change must redraw before relying
 * on later echoes.
 */
#include "console/screen_model.h"

#include <algorithm>

#include "console/screen_render.h"
#include "platform/cp437.h"

namespace brellix {

ScreenCell ScreenModel::Blank() const {
  return ScreenCell{' ', static_cast<std::uint8_t>(foreground_),
                    static_cast<std::uint8_t>(background_)};
}

void ScreenModel::Print(std::string_view text, std::string* echo) {
  for (char c : text) {
    switch (c) {
      case '\b':
        Backspace(echo);
        break;
      case '\r':
        CarriageReturn(echo);
        break;
      case '\n':
        LineFeed(echo);
        break;
      default:
        PutGlyph(static_cast<std::uint8_t>(c), echo);
    }
  }
}

void ScreenModel::PrintLine(std::string_view text, std::string* echo) {
  Print(text, echo);
  CarriageReturn(echo);
  LineFeed(echo);
}

void ScreenModel::Clear(std::string* echo) {
  for (auto& row : cells_) row.fill(Blank());
  row_ = column_ = 0;
  // Erasing the display leaves a terminal's cursor where it was, so the move home is sent as well.
  if (echo) *echo += "\x1b[2J" + CursorSequence(0, 0);
}

void ScreenModel::SetColors(int foreground, int background, std::string* echo) {
  // Only the low four bits count, so 17 becomes 1; the masking comes before the comparison, so an
  // equivalent value echoes nothing.
  foreground &= 15;
  background &= 15;
  if (foreground == foreground_ && background == background_) return;
  foreground_ = foreground;
  background_ = background;
  if (echo) *echo += ColorsSequence(foreground_, background_);
}

void ScreenModel::MoveTo(int row, int column, std::string* echo) {
  row_ = std::clamp(row, 0, kScreenRows - 1);
  column_ = std::clamp(column, 0, kScreenColumns - 1);
  if (echo) *echo += CursorSequence(row_, column_);
}

void ScreenModel::PutGlyph(std::uint8_t glyph, std::string* echo) {
  cells_[row_][column_] = ScreenCell{glyph, static_cast<std::uint8_t>(foreground_),
                                     static_cast<std::uint8_t>(background_)};
  if (echo) *echo += Cp437Glyph(glyph);
  // The wrap happens as soon as column 79 is filled, not at the next glyph, so column_ stays
  // within 0-79 and can index cells_ directly.
  if (++column_ < kScreenColumns) return;
  column_ = 0;
  Down(echo);
}

void ScreenModel::PutGlyphInPlace(std::uint8_t glyph, std::string* echo) {
  cells_[row_][column_] = ScreenCell{glyph, static_cast<std::uint8_t>(foreground_),
                                     static_cast<std::uint8_t>(background_)};
  // Writing the glyph moves the terminal's cursor on, so it is put back to match the model's.
  if (echo) *echo += std::string(Cp437Glyph(glyph)) + CursorSequence(row_, column_);
}

void ScreenModel::Backspace(std::string* echo) {
  if (column_ == 0) return;
  --column_;
  if (echo) *echo += CursorSequence(row_, column_);
}

void ScreenModel::CarriageReturn(std::string* echo) {
  column_ = 0;
  if (echo) *echo += CursorSequence(row_, column_);
}

void ScreenModel::LineFeed(std::string* echo) { Down(echo); }

void ScreenModel::Down(std::string* echo) {
  // Only the region's own bottom row scrolls. With a region of rows 1-3, a line feed on row 3
  // scrolls, one on row 10 moves to row 11, and one on row 24 stays there.
  if (row_ == bottom_) {
    ScrollUp(echo);
  } else if (row_ < kScreenRows - 1) {
    ++row_;
  }
  if (echo) *echo += CursorSequence(row_, column_);
}

void ScreenModel::ScrollUp(std::string* echo) {
  // Rows move towards the top, so a front-to-back move is right for the overlap. For rows 1-3,
  // rows 2 and 3 land on 1 and 2, then row 3 is blanked.
  std::move(cells_.begin() + top_ + 1, cells_.begin() + bottom_ + 1, cells_.begin() + top_);
  cells_[bottom_].fill(Blank());
  if (echo) {
    // Scroll only the model's rows, whatever the terminal has below them; the new row comes in
    // the terminal's current colours, which echoes keep equal to the model's.
    *echo += "\x1b[" + std::to_string(top_ + 1) + ";" + std::to_string(bottom_ + 1) + "r";
    *echo += CursorSequence(bottom_, 0) + "\n\x1b[r";
  }
}

void ScreenModel::Erase(int row, int column, int last_row, int last_column, std::string* echo) {
  // Positions become one running index: (3, 5) to (4, 10) is 245 to 330, 86 cells. An end before
  // the start blanks and echoes nothing.
  int first = std::clamp(row, 0, kScreenRows - 1) * kScreenColumns +
              std::clamp(column, 0, kScreenColumns - 1);
  int last = std::clamp(last_row, 0, kScreenRows - 1) * kScreenColumns +
             std::clamp(last_column, 0, kScreenColumns - 1);
  for (int i = first; i <= last; ++i) cells_[i / kScreenColumns][i % kScreenColumns] = Blank();
  if (echo && first <= last)
    *echo += RenderRows(*this, first / kScreenColumns, last / kScreenColumns);
}

void ScreenModel::SetScrollRegion(int top, int bottom) {
  if (top < 0 || bottom >= kScreenRows || top >= bottom) {
    top = 0;
    bottom = kScreenRows - 1;
  }
  top_ = top;
  bottom_ = bottom;
}

std::string ScreenModel::Text() const {
  std::string text;
  for (int r = 0; r < kScreenRows; ++r) {
    std::string line;
    for (const ScreenCell& cell : cells_[r]) line.push_back(static_cast<char>(cell.glyph));
    // On an all-blank row the search gives npos, and npos + 1 is 0, so the whole line is erased.
    // The same holds below, where blank rows at the end go too.
    line.erase(line.find_last_not_of(' ') + 1);
    if (r > 0) text.push_back('\n');
    text += line;
  }
  text.erase(text.find_last_not_of('\n') + 1);
  return text;
}

}  // namespace brellix
