// The door's beep on the PC speaker: 800 Hz from PIT channel 2, switched on with bits 0 and 1 of
// port 61h, for five whole BIOS ticks (about a quarter second, 275 ms). It starts at the next
// tick, so beeps in a row are one tick (55 ms) apart. The other bits of port 61h are left as
// they were found.
#pragma once

#include "platform/beeper.h"

namespace brellix {

class PitBeeper : public Beeper {
 public:
  void Beep() override;
};

}  // namespace brellix
