/*
 * Builds the JSON that brings the page's screen up to date, row by row. Full and Changes share
 * Message, which records the cells and cursor as sent while it builds the text. A caller must
 * therefore deliver what it gets: after a lost message, Changes leaves those rows out until they
 * change again or Full is called.
 */
#include "web/screen_diff.h"

#include "platform/cp437.h"
#include "web/json_text.h"

namespace brellix {

std::string ScreenDiff::Full(const ScreenModel& model) { return Message(model, true); }

std::string ScreenDiff::Changes(const ScreenModel& model) { return Message(model, false); }

std::string ScreenDiff::Message(const ScreenModel& model, bool full) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string rows;
  for (int row = 0; row < kScreenRows; ++row) {
    bool changed = full;
    for (int column = 0; column < kScreenColumns && !changed; ++column) {
      // One differing cell is enough, and the row is then sent whole.
      changed = model.cell(row, column) != sent_[row][column];
    }
    if (!changed) continue;
    std::string text;
    std::string colours;
    for (int column = 0; column < kScreenColumns; ++column) {
      const ScreenCell& cell = model.cell(row, column);
      sent_[row][column] = cell;
      text += Cp437Glyph(cell.glyph);
      colours += kHex[cell.foreground & 15];
      colours += kHex[cell.background & 15];
    }
    if (!rows.empty()) rows += ',';
    rows += "[" + std::to_string(row) + "," + JsonString(text) + ",\"" + colours + "\"]";
  }
  // A cursor move alone still gives a message, with an empty rows list.
  if (!full && rows.empty() && model.row() == row_ && model.column() == column_) return "";
  row_ = model.row();
  column_ = model.column();
  return std::string("{\"t\":\"screen\",\"full\":") + (full ? "true" : "false") + ",\"rows\":[" +
         rows + "],\"cursor\":[" + std::to_string(row_) + "," + std::to_string(column_) + "]}";
}

}  // namespace brellix
