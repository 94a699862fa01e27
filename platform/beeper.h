// The platform's short beep: a tone of about 800 Hz for about a quarter second on the speaker.
//
// Beep returns when the tone has ended (and a short gap after it), so repeated beeps are heard
// one after another. With no sound device it keeps the same timing silently and reports nothing.
#pragma once

namespace brellix {

class Beeper {
 public:
  virtual ~Beeper() = default;
  virtual void Beep() = 0;
};

}  // namespace brellix
