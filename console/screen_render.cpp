/*
 * Builds the bytes that draw a ScreenModel on a terminal. Both renderers keep a ScreenCell
 * standing for the colours the terminal now has and pass it by reference through AppendRow, so a
 * colour sequence is sent only where a cell differs from the one drawn before it, even across
 * rows. AppendState then brings the terminal back to the model's colours and cursor. RenderScreen
 * first puts the terminal in a known state; RenderRows relies on the terminal already having the
 * model's colours.
 */
#include "console/screen_render.h"

#include <array>

#include "platform/cp437.h"
#include "platform/terminal_render.h"

namespace brellix {
namespace {

// The PC counts blue, green, red as bits 0, 1, 2; SGR counts red, green, blue.
constexpr int kSgrHue[8] = {0, 4, 2, 6, 1, 5, 3, 7};

const std::string& CachedColors(int foreground, int background);

bool IsBlankOnBlack(const ScreenCell& cell) { return cell.glyph == ' ' && cell.background == 0; }

// Appends row `row` drawn from its first cell, starting from colours `current`, which it updates.
void AppendRow(const ScreenModel& model, int row, bool skip_blank_row, ScreenCell& current,
               std::string& out) {
  // With skipping on, a wholly blank row takes `last` down to -1 and sends nothing, not even a
  // cursor move. That holds only on a display just erased to black.
  int last = kScreenColumns - 1;
  while (skip_blank_row && last >= 0 && IsBlankOnBlack(model.cell(row, last))) --last;
  if (last < 0) return;
  out += CursorSequence(row, 0);
  for (int column = 0; column <= last; ++column) {
    const ScreenCell& cell = model.cell(row, column);
    if (cell.foreground != current.foreground || cell.background != current.background) {
      out += CachedColors(cell.foreground, cell.background);
      current.foreground = cell.foreground;
      current.background = cell.background;
    }
    out += Cp437Glyph(cell.glyph);
  }
}

void AppendState(const ScreenModel& model, const ScreenCell& current, std::string& out) {
  if (current.foreground != model.foreground() || current.background != model.background()) {
    // The cursor is sent even when the colours match, since drawing cells has moved it.
    out += ColorsSequence(model.foreground(), model.background());
  }
  out += CursorSequence(model.row(), model.column());
}

}  // namespace

std::string CursorSequence(int row, int column) {
  return "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
}

std::string ColorsSequence(int foreground, int background) {
  // Background 12 has bit 8 set, so the base is 100; 12 & 7 is 4, whose hue is 1, giving 101.
  // Background 1 gives 40 + 4 = 44.
  int hue = kSgrHue[background & 7];
  int base = (background & 8) ? 100 : 40;
  return ColorSequence(foreground) + "\x1b[" + std::to_string(base + hue) + "m";
}

namespace {

// Every colour pair's sequence, made once: a redraw changes colour at every cell at worst.
const std::string& CachedColors(int foreground, int background) {
  // The table is never freed, so the references handed out stay valid until the program ends.
  static const auto* table = [] {
    auto* made = new std::array<std::string, 256>;
    for (int i = 0; i < 256; ++i) (*made)[i] = ColorsSequence(i & 15, i >> 4);
    return made;
  }();
  // Foreground 14 on background 1 is entry 14 + 16 = 30, which the loop above filled from 30 & 15
  // and 30 >> 4. The masks keep the index within 0 to 255.
  return (*table)[(foreground & 15) | ((background & 15) << 4)];
}

}  // namespace

std::string RenderScreen(const ScreenModel& model) {
  std::string out;
  out.reserve(8192);
  ScreenCell current{' ', kLightGrey, 0};
  out += kResetSequence;
  // Black is set before the erase because many terminals fill erased cells with the current
  // background. These must be the colours in `current`, or AppendRow would leave out a change that
  // is needed.
  out += ColorsSequence(current.foreground, current.background);
  out += kClearSequence;
  for (int row = 0; row < kScreenRows; ++row) AppendRow(model, row, true, current, out);
  AppendState(model, current, out);
  return out;
}

std::string RenderRows(const ScreenModel& model, int first, int last) {
  std::string out;
  ScreenCell current{' ', static_cast<std::uint8_t>(model.foreground()),
                     static_cast<std::uint8_t>(model.background())};
  // Blanks are drawn too, as nothing was erased and old glyphs may stand there. When `first` is
  // above `last`, only the cursor sequence comes out.
  for (int row = first; row <= last; ++row) AppendRow(model, row, false, current, out);
  AppendState(model, current, out);
  return out;
}

}  // namespace brellix
