// How the screen model is drawn on a terminal: the whole of it for a console that attaches, and
// the pieces its changes are echoed with.
//
// RenderScreen gives the bytes that draw the whole model on a terminal of at least 80x25 from any
// state: colours reset, the display erased in black, each row's cells (up to its last one that is
// not a blank on black) with their colours as SGR sequences and their glyphs as UTF-8 (Cp437Glyph),
// then the model's current colours set and the cursor put where the model has it. The output holds
// no control byte but ESC-introduced CSI sequences made here: whatever glyphs the cells hold, they
// are drawn, never obeyed.
#pragma once

#include <string>

#include "console/screen_model.h"

namespace brellix {

std::string RenderScreen(const ScreenModel& model);

// Cells of rows `first` to `last` (both included) drawn in place, then the terminal's colours and
// cursor put back to the model's.
std::string RenderRows(const ScreenModel& model, int first, int last);

// CSI sequences: cursor to a model row and column (0-based); foreground and background colours.
std::string CursorSequence(int row, int column);
std::string ColorsSequence(int foreground, int background);

}  // namespace brellix
