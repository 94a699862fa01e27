// Checks shared by the fuzz targets on text meant for a terminal.
//
// SafeCharacterLength gives the length of the well-formed UTF-8 character at the front of
// `text` when it is printable or one of the `allowed` control bytes, and 0 otherwise (a C0 or
// C1 control, DEL, ESC, or a malformed, overlong or surrogate sequence). CountSafeText aborts
// the fuzz run unless the whole text is such characters and returns how many there are.
#pragma once

#include <cstddef>
#include <string_view>

#include "fuzz/fuzz_check.h"

namespace brellix {

inline std::size_t SafeCharacterLength(std::string_view text, std::string_view allowed) {
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) {
    if (allowed.find(static_cast<char>(lead)) != std::string_view::npos) return 1;
    return lead >= 0x20 && lead != 0x7f ? 1 : 0;
  }
  const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
  if (length == 0 || lead > 0xF4 || text.size() < length) return 0;
  char32_t code_point = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[i]);
    if ((next & 0xC0) != 0x80) return 0;
    code_point = (code_point << 6) | (next & 0x3F);
  }
  constexpr char32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code_point < kShortest[length] || code_point > 0x10FFFF) return 0;
  if (code_point >= 0xD800 && code_point <= 0xDFFF) return 0;
  if (code_point <= 0x9F) return 0;  // the C1 controls
  return length;
}

inline std::size_t CountSafeText(std::string_view text, std::string_view allowed) {
  std::size_t characters = 0;
  while (!text.empty()) {
    const std::size_t length = SafeCharacterLength(text, allowed);
    FUZZ_CHECK(length != 0, "only printable characters and the allowed controls");
    text.remove_prefix(length);
    ++characters;
  }
  return characters;
}

}  // namespace brellix
