// Waiting for typed input from either party without spinning.
//
// WaitForInput blocks until a local key or a byte from the serial line may be waiting, or an end
// signal arrives (then it ends the program). It may return early; callers poll again after it.
// WaitForInputFor does the same but gives up after `limit` and then returns false; a wait that
// cannot time out (the default) waits as WaitForInput and returns true.
#pragma once

#include <chrono>

namespace brellix {

class InputWait {
 public:
  virtual ~InputWait() = default;
  virtual void WaitForInput() = 0;
  virtual bool WaitForInputFor(std::chrono::milliseconds /*limit*/) {
    WaitForInput();
    return true;
  }
};

}  // namespace brellix
