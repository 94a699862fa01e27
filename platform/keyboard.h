// The local keyboard, polled the way the PC's BASIC polled it.
//
// Poll never waits. It returns "" when no key is waiting, otherwise the text of one key: one byte
// in the PC's character set (Backspace is 8, Enter is 13), or two bytes for an extended key, the
// first 0 and the second the PC scan code (arrows, function keys, Delete ...).
#pragma once

#include <string>

namespace brellix {

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  virtual std::string Poll() = 0;
};

}  // namespace brellix
