/*
 * Decodes one character from the front of a byte string: the lead byte fixes the length, each
 * continuation byte adds six bits, and the finished value is range-checked last.
 */
#include "platform/utf8.h"

namespace brellix {

Utf8Decoded DecodeUtf8(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) return {Utf8Decoded::kCharacter, 1, lead};
  const std::size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                             : lead >= 0xE0 && lead <= 0xEF ? 3
                             : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                            : 0;
  if (length == 0) return {Utf8Decoded::kMalformed, 1, 0};
  char32_t code_point = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    // Tested before the byte is read, so a short text ends here.
    if (i == text.size()) return {Utf8Decoded::kUnfinished, i, 0};
    const auto next = static_cast<unsigned char>(text[i]);
    if ((next & 0xC0) != 0x80) return {Utf8Decoded::kMalformed, i, 0};
    code_point = (code_point << 6) | (next & 0x3F);
  }
  // The least value each length may carry, indexed by length: E0 9B A4 gives 0x6E4, below 0x800,
  // so it is malformed.
  constexpr char32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code_point < kShortest[length] || code_point > 0x10FFFF ||
      (code_point >= 0xD800 && code_point <= 0xDFFF)) {
    return {Utf8Decoded::kMalformed, length, 0};
  }
  return {Utf8Decoded::kCharacter, length, code_point};
}

}  // namespace brellix
