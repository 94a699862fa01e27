#include "platform/speaker_beeper.h"

#include <algorithm>

#include "platform/pc_machine.h"
#include "platform/program_end.h"
#include "platform/sdl_speaker.h"

namespace brellix {
namespace {

// Runs the machine in steps of about a millisecond, so the speaker paces it smoothly.
void RunFor(PcMachine& machine, std::uint32_t clocks) {
  constexpr std::uint32_t kStep = 1193;
  while (clocks > 0) {
    const std::uint32_t step = std::min(clocks, kStep);
    machine.Run(step);
    clocks -= step;
  }
}

}  // namespace

void SpeakerBeeper::Beep() {
  SdlSpeaker speaker;
  PcMachine machine(&speaker);
  machine.Out(0x43, 0xB6);
  machine.Out(0x42, kDivisor & 0xFF);
  machine.Out(0x42, kDivisor >> 8);
  machine.Out(0x61, static_cast<std::uint8_t>(machine.In(0x61) | 0x03));
  RunFor(machine, kToneClocks);
  machine.Out(0x61, static_cast<std::uint8_t>(machine.In(0x61) & 0xFC));
  RunFor(machine, kGapClocks);
  speaker.Drain();
  // An end signal that came during the beep ends the program now, not after the beeps to come.
  ThrowIfEndSignal();
}

}  // namespace brellix
