// Time on DOS: the BIOS tick count (0000:046Ch), about 18.2 ticks a second.
//
// WaitTicks sleeps (HLT) between interrupts until the count has moved on `ticks` times.
// TickPauser is the door's pause in whole ticks of 55 ms, rounded up, at least one.
// HaltInputWait sleeps until the next interrupt (the serial line's, the keyboard's or the
// timer's), so an idle door leaves the CPU alone; the caller polls again after it.
#pragma once

#include <chrono>

#include "platform/input_wait.h"
#include "platform/pauser.h"

namespace brellix {

void WaitTicks(unsigned ticks);

class TickPauser : public Pauser {
 public:
  void Pause(std::chrono::milliseconds length) override;
};

class HaltInputWait : public InputWait {
 public:
  void WaitForInput() override;
};

}  // namespace brellix
