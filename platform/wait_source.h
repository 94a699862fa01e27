// WaitSource: one thing an input wait watches (the local keyboard, the caller's line), which
// learns what the wait saw so it can skip a look of its own that would find the same.
//
// WaitEntry() gives the descriptor and events to poll now; fd -1 means nothing to watch at the
// moment (poll leaves such an entry alone). The wait polls it together with its other
// descriptors and then calls Waited() with what came back for that entry: 0 when the wait looked
// and found nothing, or gave up (the time ran out). A wait left by an end signal, or one whose
// poll failed, calls nothing. Both calls run on the thread that waits, which is the source's
// owner's thread; neither ever blocks.
#pragma once

#include <poll.h>

namespace brellix {

class WaitSource {
 public:
  virtual ~WaitSource() = default;
  virtual pollfd WaitEntry() = 0;
  virtual void Waited(short revents) = 0;
};

}  // namespace brellix
