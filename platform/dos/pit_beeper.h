// The door's beep on the PC speaker: 800 Hz from PIT channel 2, switched on with bits 0 and 1 of
// port 61h, for five BIOS ticks (about a quarter second), then a one-tick gap. The other bits of
// port 61h are left as they were found.
#pragma once

#include "platform/beeper.h"

namespace brellix {

class PitBeeper : public Beeper {
 public:
  void Beep() override;
};

}  // namespace brellix
