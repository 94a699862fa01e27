#include "platform/terminal_render.h"

#include "platform/cp437.h"

namespace brellix {

std::string ShownText(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (char c : text) {
    if (c == '\b' || c == '\r' || c == '\n') {
      shown.push_back(c);
    } else {
      shown.append(Cp437Glyph(static_cast<unsigned char>(c)));
    }
  }
  return shown;
}

// The PC counts blue, green, red as bits 0, 1, 2 while SGR counts red, green, blue; bit 3 is the
// bright half.
std::string ColorSequence(int color) {
  static constexpr int kSgrHue[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  int hue = kSgrHue[color & 7];
  int base = (color & 8) ? 90 : 30;
  return "\x1b[" + std::to_string(base + hue) + "m";
}

}  // namespace brellix
