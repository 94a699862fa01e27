// KeyCutter: the caller's bytes, as they arrive in reads of any size, cut into keys.
//
// A network hands the door what a caller typed in packets, so one read can hold several keys
// (a digit and Enter, a pasted line). The door's line input takes one chunk at a time and
// judges it whole; on the caller's lines each key is one chunk. A key is one byte, except an
// escape sequence: ESC with its CSI ("[", parameter bytes 0x30-0x3F, intermediate bytes
// 0x20-0x2F, a final byte 0x40-0x7E) or SS3 ("O" and one byte) tail is one key, whose first
// byte ESC makes the line input drop it. A sequence that has only partly arrived waits for the
// rest (NextKey gives nothing until it has); a byte that cannot continue it ends it, and starts
// a key of its own. A sequence longer than 32 bytes is given as a key when it passes that
// length, and the rest of it, to its final byte, is dropped as it comes, so the cutter never
// holds more than that. Bytes are never changed, added or reordered.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace brellix {

class KeyCutter {
 public:
  static constexpr std::size_t kLongestSequence = 32;

  void Append(std::uint8_t byte) { pending_.push_back(static_cast<char>(byte)); }

  // The next whole key, or nothing while the bytes so far hold none.
  std::optional<std::string> NextKey();

  // Throws away every byte not yet given out, a sequence's start included.
  void Clear() {
    pending_.clear();
    dropping_ = false;
  }

 private:
  std::string pending_;
  bool dropping_ = false;  // inside the tail of an over-long sequence
};

}  // namespace brellix
