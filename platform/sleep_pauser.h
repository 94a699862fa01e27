// A pause in real time that an end signal cuts short.
//
// Pause sleeps for `length` on the steady clock, waking on EndSignalFd(); an end signal ends the
// program through ThrowIfEndSignal, other interruptions only resume the sleep for the time left.
#pragma once

#include <chrono>

#include "platform/pauser.h"

namespace brellix {

class SleepPauser : public Pauser {
 public:
  void Pause(std::chrono::milliseconds length) override;
};

}  // namespace brellix
