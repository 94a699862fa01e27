// Waiting for either party's input by poll(): the door sleeps until there is something to read.
//
// WaitForInput blocks, with no timeout, until the local keyboard or the caller's line may have
// input, or an end signal arrives (then it ends the program through ThrowIfEndSignal). Each of
// the two is a WaitSource (the keyboard and the serial kit themselves: one poll over their own
// descriptors and the end signal's, each told what the poll saw) or a bare descriptor: the
// keyboard's terminal, and the line's event descriptor that the kit's receive thread signals.
// A signalled event descriptor is drained, so the next wait sleeps again until new bytes come;
// one that cannot be read (an epoll set that its reader clears) is not read again after the
// first try. Either may be absent (-1, or null). A bare descriptor that reports a hang-up or an
// error is left out of later waits, so a SysOp's terminal that has gone away cannot turn the
// wait into a spin. It may return early; callers poll again after it.
#pragma once

#include <memory>

#include "platform/input_wait.h"
#include "platform/wait_source.h"

namespace brellix {

class PollInputWait : public InputWait {
 public:
  PollInputWait(int keyboard_fd, int serial_event_fd);
  // The sources (either may be null) outlive the wait.
  PollInputWait(WaitSource* keyboard, WaitSource* line);
  ~PollInputWait() override;

  void WaitForInput() override;
  // A negative limit waits for ever.
  bool WaitForInputFor(std::chrono::milliseconds limit) override;

 private:
  std::unique_ptr<WaitSource> own_keyboard_;
  std::unique_ptr<WaitSource> own_line_;
  WaitSource* keyboard_;
  WaitSource* line_;
};

}  // namespace brellix
