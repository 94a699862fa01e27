// Waiting for either party's input by poll(): the door sleeps until there is something to read.
//
// WaitForInput blocks, with no timeout, until the local keyboard's descriptor is readable, the
// serial kit's receive thread has signalled its eventfd, or an end signal arrives (then it ends
// the program through ThrowIfEndSignal). A signalled eventfd is drained, so the next wait sleeps
// again until new bytes come; a descriptor that cannot be read (the kit's WaitFd, an epoll set
// that its reader clears) is not read again after the first try. Either descriptor may be -1 (no
// keyboard, no line). A descriptor that reports a hang-up or an error is left out of later waits,
// so a SysOp's terminal that has gone away cannot turn the wait into a spin. It may return early;
// callers poll again after it.
#pragma once

#include "platform/input_wait.h"

namespace brellix {

class PollInputWait : public InputWait {
 public:
  PollInputWait(int keyboard_fd, int serial_event_fd);

  void WaitForInput() override;
  // A negative limit waits for ever.
  bool WaitForInputFor(std::chrono::milliseconds limit) override;

 private:
  int keyboard_fd_;
  int serial_event_fd_;
  bool drain_serial_event_ = true;
};

}  // namespace brellix
