/*
 * Limits glibc to one malloc arena and puts a one-time step ahead of the first wait, whichever of
 * the two wait calls comes first.
 */
#include "platform/start_up_memory.h"

#include <malloc.h>

#include "platform/program_end.h"

namespace brellix {

void UseOneMallocArena() {
#ifdef M_ARENA_MAX
  mallopt(M_ARENA_MAX, 1);
#endif
}

void GiveBackAtFirstWait::FirstWait() {
  if (given_back_) return;
  // Set before the work, so the work is started once at most.
  given_back_ = true;
  CompleteEndSignals();  // the real-time signals' handlers, left for the first wait
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

void GiveBackAtFirstWait::WaitForInput() {
  FirstWait();
  wait_.WaitForInput();
}

bool GiveBackAtFirstWait::WaitForInputFor(std::chrono::milliseconds limit) {
  FirstWait();
  return wait_.WaitForInputFor(limit);
}

}  // namespace brellix
