/*
 * Builds the door's waits on the BIOS tick count, halting the CPU between looks at it.
 */
#include "platform/dos/bios_ticks.h"

#include <cstdint>

#include "platform/dos/dos_calls.h"

namespace brellix {
namespace {

constexpr unsigned kMillisecondsPerTick = 55;

}  // namespace

void WaitTicks(unsigned ticks) {
  std::uint16_t last = dos::BiosTicks();
  while (ticks > 0) {
    dos::WaitForInterrupt();
    const std::uint16_t now = dos::BiosTicks();
    // Testing for a change, not a distance, keeps this right when the count wraps to 0.
    if (now != last) {
      last = now;
      --ticks;
    }
  }
}

void TickPauser::Pause(std::chrono::milliseconds length) {
  const auto ms = length.count() < 0 ? 0 : static_cast<unsigned long>(length.count());
  // Rounds up: 100 ms gives (100 + 54) / 55 = 2 ticks.
  const unsigned long ticks = (ms + kMillisecondsPerTick - 1) / kMillisecondsPerTick;
  WaitTicks(ticks == 0 ? 1 : static_cast<unsigned>(ticks));
}

void HaltInputWait::WaitForInput() { dos::WaitForInterrupt(); }

}  // namespace brellix
