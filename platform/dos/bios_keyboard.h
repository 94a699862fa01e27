// The SysOp's keyboard on DOS, polled through the keyboard BIOS (INT 16h).
//
// Poll never waits: "" when no key waits, otherwise one byte in the PC's character set
// (Backspace 8, Enter 13), or 0 and the scan code for an extended key (arrows, function keys,
// Delete ...).
#pragma once

#include <string>

#include "platform/keyboard.h"

namespace brellix {

class BiosKeyboard : public Keyboard {
 public:
  std::string Poll() override;
};

}  // namespace brellix
