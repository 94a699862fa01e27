#include "platform/dos/pit_beeper.h"

#include <cstdint>

#include "platform/dos/bios_ticks.h"
#include "platform/dos/dos_calls.h"

namespace brellix {
namespace {

constexpr std::uint16_t kPitCommand = 0x43;
constexpr std::uint16_t kPitChannel2 = 0x42;
constexpr std::uint16_t kSystemControl = 0x61;
constexpr std::uint16_t kBeepDivisor = 1491;  // 1193180 / 1491 = 800 Hz
constexpr unsigned kBeepTicks = 5;

}  // namespace

void PitBeeper::Beep() {
  // The tone starts at a tick, so it lasts five whole ticks; after a beep that wait is the gap.
  WaitTicks(1);
  dos::OutByte(kPitCommand, 0xB6);
  dos::OutByte(kPitChannel2, kBeepDivisor & 0xFF);
  dos::OutByte(kPitChannel2, kBeepDivisor >> 8);
  const std::uint8_t control = dos::InByte(kSystemControl);
  dos::OutByte(kSystemControl, control | 0x03);
  WaitTicks(kBeepTicks);
  dos::OutByte(kSystemControl, control & 0xFC);
}

}  // namespace brellix
