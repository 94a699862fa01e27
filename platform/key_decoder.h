// KeyDecoder: the bytes a terminal sends for typed keys, turned into the PC's keys.
//
// Bytes go in with Append as they arrive, in pieces of any size; NextKey gives one key at a
// time: a byte in the PC's character set, with Backspace (127) as 8 and Enter as 13; NUL
// (Ctrl-@) as the PC gives it, the extended key 0, 3; a terminal escape sequence for an arrow,
// Home, End, Insert, Delete, Page Up/Down or F1-F12 as one extended key, 0 followed by the PC
// scan code; a sequence it does not know is dropped whole; a lone ESC is 27; a UTF-8 character
// as its CP437 byte, dropped when the PC has none. A sequence or character that has only partly
// arrived waits for the rest, and NextKey gives "" until it has; a sequence longer than 32 bytes
// is no key's and is dropped whole, as its bytes come, so the decoder never holds more than that
// much of one. The decoder never interprets
// anything as a command: whatever bytes come in, only keys come out.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace brellix {

class KeyDecoder {
 public:
  void Append(std::string_view bytes) { pending_.append(bytes); }

  // The next whole key, or "" when the bytes so far hold none.
  std::string NextKey();

  // Bytes appended but not yet taken as keys.
  std::size_t Pending() const { return pending_.size(); }

  // Where in an over-long sequence the bytes being dropped are.
  enum class Dropping { kNothing, kParameters, kIntermediates };

 private:
  std::string pending_;
  Dropping dropping_ = Dropping::kNothing;
};

}  // namespace brellix
