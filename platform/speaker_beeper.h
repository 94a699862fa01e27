// The door's beep on the emulated PC speaker: about 800 Hz for a quarter of a second, then a
// short silence, heard through SdlSpeaker like the tunes.
//
// Each Beep opens the sound device, plays, waits until the sound has gone out and closes the
// device again, so a tune program started next finds it free. SDL2 is loaded at the first beep
// (LoadSdlAudio), not before: a call that never beeps maps no sound library. With no SDL2 or no
// sound device it takes the same time silently. An end signal that arrives during a beep ends the
// program when the beep is over (ThrowIfEndSignal), so eighteen beeps never hold an ended door.
#pragma once

#include <cstdint>

#include "platform/beeper.h"

namespace brellix {

class SpeakerBeeper : public Beeper {
 public:
  static constexpr std::uint16_t kDivisor = 1491;            // 1193180 / 1491 = 800 Hz
  static constexpr std::uint32_t kToneClocks = 1193180 / 4;  // a quarter second
  static constexpr std::uint32_t kGapClocks = 1193180 / 20;  // 50 ms between beeps

  void Beep() override;
};

}  // namespace brellix
