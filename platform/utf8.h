// One reading of UTF-8 for everything that takes text from outside: a byte sequence is a
// character only when it is well formed, in its shortest form, and not a surrogate (U+D800 to
// U+DFFF) nor above U+10FFFF. Overlong forms (E0 9B A4, F0 8F BF BF, C0 AF) and encoded
// surrogates (ED A0 80) are never characters, so nothing that passes text on can be led to
// pass a byte in disguise.
//
// DecodeUtf8 reads the front of `text` (which must not be empty):
//   kCharacter  a well-formed character of `length` bytes, `code_point` its value
//   kUnfinished all of `text` is a character's beginning; more bytes may finish or break it
//   kMalformed  the first `length` bytes (at least 1) are no character: a byte that starts none
//               (80-C1, F5-FF), a beginning cut short by a byte that cannot continue it (that
//               byte not counted: it starts afresh), or a whole sequence in an overlong form, a
//               surrogate or above U+10FFFF
// It never reads past `text`, allocates nothing and decodes plain ASCII as itself.
#pragma once

#include <cstddef>
#include <string_view>

namespace brellix {

struct Utf8Decoded {
  enum Kind { kCharacter, kUnfinished, kMalformed };
  Kind kind;
  std::size_t length;
  char32_t code_point;  // kCharacter only
};

Utf8Decoded DecodeUtf8(std::string_view text);

// True for the C0 controls, DEL and the C1 controls (U+0080 to U+009F).
constexpr bool IsControlCodePoint(char32_t code_point) {
  return code_point < 0x20 || (code_point >= 0x7F && code_point < 0xA0);
}

}  // namespace brellix
