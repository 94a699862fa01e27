// The emulated PC as the tune player sees it: timer channel 2, port 61h, the clock and its tick.
//
// Time on this machine is counted in timer clocks (1193180 a second) and moves on only through
// Run(), which stands for the processor running a busy loop, one clock per iteration. Every
// 65536 clocks the system clock ticks: Run() calls the handler in the user tick vector right
// there, synchronously, the way the hardware interrupts the loop; with interrupts disabled the
// tick waits until they are enabled again. The machine's own tick handler, which the vector
// holds at start, counts the ticks (system_ticks()).
//
// Ports: 43h takes a control word; for channel 2 (bits 7-6 = 10) its access mode (bits 5-4) says
// whether 42h then takes the low byte, the high byte, or the low and then the high byte of the
// divisor; the divisor is loaded when its last byte arrives. 61h is a plain byte whose bits 0
// (gate of timer 2) and 1 (speaker data) switch the speaker; reading it gives what was written.
// Other ports read 0 and ignore writes.
//
// Every change of the speaker (a divisor loaded, port 61h written) goes to the sink with its
// clock; the sink also hears each clock Run() reaches, and may hold Run() back there to pace the
// machine to real time.
#pragma once

#include <cstdint>

#include "platform/player_platform.h"
#include "platform/speaker_wave.h"

namespace brellix {

inline constexpr std::uint32_t kClocksPerTick = 65536;

class SpeakerSink {
 public:
  virtual ~SpeakerSink() = default;
  virtual void SpeakerChanged(const SpeakerState& state) = 0;
  // The machine's clock has reached `clock`; may wait before returning.
  virtual void ClockReached(std::uint64_t clock) = 0;
  // The program ends now: whatever sound is still on its way stops at once.
  virtual void Silence() = 0;
};

class PcMachine {
 public:
  explicit PcMachine(SpeakerSink* sink = nullptr);
  PcMachine(const PcMachine&) = delete;
  PcMachine& operator=(const PcMachine&) = delete;

  void Out(std::uint16_t port, std::uint8_t value);
  std::uint8_t In(std::uint16_t port) const;

  // Runs the processor for `clocks` timer clocks, delivering the ticks that fall due.
  void Run(std::uint32_t clocks);
  std::uint64_t clock() const { return clock_; }

  TickVector ReadTickVector() const { return tick_vector_; }
  void WriteTickVector(TickVector vector) { tick_vector_ = vector; }
  void DisableInterrupts() { interrupts_enabled_ = false; }
  void EnableInterrupts();
  bool interrupts_enabled() const { return interrupts_enabled_; }

  // The vector the machine starts with, and the number of ticks it has handled.
  TickVector SystemTickVector();
  std::uint64_t system_ticks() const { return system_ticks_; }

  std::uint16_t divisor() const { return divisor_; }
  std::uint8_t port61() const { return port61_; }
  bool sounding() const { return (port61_ & 0x03) == 0x03; }

  // Tells the sink the program is ending (see SpeakerSink::Silence).
  void Silence();

 private:
  static void SystemTick(void* machine);
  void Tick();
  void Report(bool divisor_loaded);

  SpeakerSink* sink_;
  std::uint64_t clock_ = 0;
  TickVector tick_vector_;
  bool interrupts_enabled_ = true;
  bool tick_pending_ = false;
  std::uint64_t system_ticks_ = 0;
  std::uint8_t access_mode_ = 3;  // 1 low byte, 2 high byte, 3 low then high
  bool expect_high_ = false;
  std::uint8_t low_byte_ = 0;
  std::uint16_t divisor_ = 0;
  std::uint8_t port61_ = 0;
};

}  // namespace brellix
