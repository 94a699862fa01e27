/*
 * Waits in poll towards a deadline fixed on entry, so early wake-ups don't lengthen the pause.
 */
#include "platform/sleep_pauser.h"

#include <poll.h>

#include <algorithm>

#include "platform/program_end.h"

namespace brellix {

void SleepPauser::Pause(std::chrono::milliseconds length) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point end = Clock::now() + length;
  CompleteEndSignals();  // a pause is a wait: every end signal ends it
  for (;;) {
    ThrowIfEndSignal();
    // Rounded up, so 0.4 ms left polls for 1 ms instead of returning early.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now());
    if (left.count() <= 0) return;
    pollfd entry = {EndSignalFd(), POLLIN, 0};
    // Capped to fit poll's int; the loop waits out the rest.
    poll(&entry, 1,
         static_cast<int>(std::min<std::chrono::milliseconds::rep>(left.count(), 1 << 30)));
  }
}

}  // namespace brellix
