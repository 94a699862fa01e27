// Waiting for typed input from either party without spinning.
//
// WaitForInput blocks until a local key or a byte from the serial line may be waiting, or an end
// signal arrives (then it ends the program). It may return early; callers poll again after it.
#pragma once

namespace brellix {

class InputWait {
 public:
  virtual ~InputWait() = default;
  virtual void WaitForInput() = 0;
};

}  // namespace brellix
