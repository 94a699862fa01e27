// The PC's 8-bit character set (code page 437) as the text screen draws it.
//
// Cp437Glyph gives the UTF-8 text of the glyph the PC draws for a byte: control bytes 1-31 and
// 127 are their screen symbols (1 is a smiling face, 27 a left arrow), never control codes, so
// whatever is written through it cannot act on a terminal. Cp437FromCodePoint is the reverse for
// typed characters: the byte whose glyph is `code_point`, or -1 when the PC has none.
#pragma once

#include <string_view>

namespace brellix {

std::string_view Cp437Glyph(unsigned char byte);
int Cp437FromCodePoint(char32_t code_point);

}  // namespace brellix
