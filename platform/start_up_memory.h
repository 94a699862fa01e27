// The memory a door holds while it waits for its caller: what the start-up used and freed goes
// back to the system before the first wait.
//
// UseOneMallocArena() makes every thread allocate from the main heap (glibc's mallopt): the
// door's threads allocate little, and each arena of its own would keep pages and a large address
// reserve for the whole call. Call it first in main, before any thread starts.
//
// GiveBackAtFirstWait wraps the door's InputWait: before the first wait it hands the free pages
// of the heap back (malloc_trim: the directory listings and file buffers of the start-up) and
// installs the end-signal handlers the start left for later (CompleteEndSignals,
// program_end.h), then every wait is the wrapped one's. Later waits cost nothing extra, so a key's
// echo does not pay for it. Neither ever fails: where the C library cannot do it, nothing happens.
#pragma once

#include <chrono>

#include "platform/input_wait.h"

namespace brellix {

void UseOneMallocArena();

class GiveBackAtFirstWait : public InputWait {
 public:
  explicit GiveBackAtFirstWait(InputWait& wait) : wait_(wait) {}

  void WaitForInput() override;
  bool WaitForInputFor(std::chrono::milliseconds limit) override;

 private:
  void FirstWait();

  InputWait& wait_;
  bool given_back_ = false;
};

}  // namespace brellix
