// How the local screen's texts and colours look on a terminal: the bytes TerminalScreen writes,
// and what a SysOp console is sent, made in one place.
//
// ShownText gives every byte of a text as its CP437 glyph in UTF-8 (Cp437Glyph), except BS, CR
// and LF, which stay as they are to move the cursor as on the PC. So whatever bytes go in, what
// comes out holds no control byte but those three and no escape sequence. ColorSequence is the
// SGR sequence for a PC foreground colour 0-15 (PC order: 1 blue, 4 red, 6 brown ...);
// kClearSequence erases the display and homes the cursor; kResetSequence puts the colour back.
#pragma once

#include <string>
#include <string_view>

namespace brellix {

std::string ShownText(std::string_view text);
std::string ColorSequence(int color);

inline constexpr std::string_view kClearSequence = "\x1b[2J\x1b[H";
inline constexpr std::string_view kResetSequence = "\x1b[0m";

}  // namespace brellix
