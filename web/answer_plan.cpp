#include "web/answer_plan.h"

#include <string_view>

namespace brellix {
namespace {

constexpr std::string_view kSysOpLine = "SYSOP: PRESS 'A' AND (ENTER) TO ENTER CHAT MODE!";

std::string RowText(const ScreenModel& screen, int row) {
  std::string text;
  for (int column = 0; column < kScreenColumns; ++column) {
    text += static_cast<char>(screen.cell(row, column).glyph);
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

bool ShowsMenu(const ScreenModel& screen) {
  for (int row = 0; row < kScreenRows; ++row) {
    if (RowText(screen, row) == kSysOpLine) return true;
  }
  return false;
}

// The door's prompt line: the cursor is on the row below the SysOp's line.
bool OnPromptLine(const ScreenModel& screen) {
  return screen.row() > 0 && RowText(screen, screen.row() - 1) == kSysOpLine;
}

}  // namespace

bool AtAnswerPrompt(const ScreenModel& screen) {
  return OnPromptLine(screen) && screen.column() == 0 && RowText(screen, screen.row()).empty();
}

AnswerPlan PlanAnswer(const ScreenModel& screen) {
  if (OnPromptLine(screen)) {
    // What was typed on the line so far goes first: a key per glyph before the cursor.
    return {
        std::string(static_cast<std::size_t>(screen.column()), '\x7f') + std::string(kAnswerKeys),
        false, "A and Enter typed at the menu: chat starts"};
  }
  if (ShowsMenu(screen)) {
    return {"", true, "Answering: A and Enter go as soon as the door is back at its menu"};
  }
  return {"\r", true, "Answering: the tune is cut, then A and Enter at the menu"};
}

}  // namespace brellix
