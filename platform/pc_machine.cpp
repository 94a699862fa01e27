/*
 * Turns port writes and elapsed clocks into calls on the sink and on the tick vector's handler.
 * Out decodes bytes into the divisor and port 61h and passes changes to Report; Run advances
 * clock_ and calls Tick at multiples of 65536. Tick either calls the handler or leaves a mark that
 * EnableInterrupts delivers.
 */
#include "platform/pc_machine.h"

namespace brellix {

PcMachine::PcMachine(SpeakerSink* sink) : sink_(sink), tick_vector_(SystemTickVector()) {}

TickVector PcMachine::SystemTickVector() { return {&PcMachine::SystemTick, this}; }

void PcMachine::SystemTick(void* machine) { ++static_cast<PcMachine*>(machine)->system_ticks_; }

void PcMachine::Out(std::uint16_t port, std::uint8_t value) {
  switch (port) {
    case 0x43:
      // Words for other channels, and channel 2's latch command (access bits 0), leave the state
      // alone. B6h selects channel 2, low then high byte.
      if ((value >> 6) == 2 && ((value >> 4) & 3) != 0) {
        access_mode_ = (value >> 4) & 3;
        expect_high_ = access_mode_ == 2;
      }
      break;
    case 0x42:
      if (access_mode_ == 1) {
        divisor_ = value;
      } else if (access_mode_ == 2) {
        divisor_ = static_cast<std::uint16_t>(value << 8);
      } else if (!expect_high_) {
        low_byte_ = value;
        expect_high_ = true;
        break;
      } else {
        // A9h and then 04h give 04A9h = 1193, a tone of about 1000 Hz.
        divisor_ = static_cast<std::uint16_t>(low_byte_ | value << 8);
        expect_high_ = false;
      }
      Report(true);
      break;
    case 0x61:
      port61_ = value;
      Report(false);
      break;
    default:
      break;
  }
}

std::uint8_t PcMachine::In(std::uint16_t port) const { return port == 0x61 ? port61_ : 0; }

void PcMachine::Report(bool divisor_loaded) {
  if (sink_ != nullptr) sink_->SpeakerChanged({clock_, divisor_, port61_, divisor_loaded});
}

void PcMachine::Run(std::uint32_t clocks) {
  std::uint64_t end = clock_ + clocks;
  while (clock_ < end) {
    // Strictly after clock_, so a tick just delivered is not repeated. From 65530, Run(10) stops
    // at 65536 for the tick and ends at 65540.
    const std::uint64_t next_tick = (clock_ / kClocksPerTick + 1) * kClocksPerTick;
    if (next_tick > end) {
      clock_ = end;
      break;
    }
    clock_ = next_tick;
    if (sink_ != nullptr) sink_->ClockReached(clock_);
    Tick();
  }
  if (sink_ != nullptr) sink_->ClockReached(clock_);
}

void PcMachine::Tick() {
  if (!interrupts_enabled_) {
    // A flag, not a count: several ticks that pass meanwhile are delivered as one.
    tick_pending_ = true;
    return;
  }
  // The handler may repoint the vector; it runs with the vector it was called through.
  const TickVector vector = tick_vector_;
  if (vector.handler != nullptr) vector.handler(vector.context);
}

void PcMachine::EnableInterrupts() {
  interrupts_enabled_ = true;
  if (tick_pending_) {
    tick_pending_ = false;
    Tick();
  }
}

void PcMachine::Silence() {
  if (sink_ != nullptr) sink_->Silence();
}

}  // namespace brellix
