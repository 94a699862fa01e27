// The hardware half of PlayerPlatform on the emulated machine: timer, port 61h, tick vector and
// the busy loop, all done on a PcMachine. The console half (screen, keys, the program's end) is
// left to the class built on it, so the same speaker code serves the real tune program, the
// renderer and the tests.
#pragma once

#include "platform/pc_machine.h"
#include "platform/player_platform.h"

namespace brellix {

class MachinePlayerPlatform : public PlayerPlatform {
 public:
  explicit MachinePlayerPlatform(PcMachine& machine) : machine_(machine) {}

  void SetTone(std::uint16_t divisor) override {
    machine_.Out(0x43, 0xB6);
    machine_.Out(0x42, static_cast<std::uint8_t>(divisor & 0xFF));
    machine_.Out(0x42, static_cast<std::uint8_t>(divisor >> 8));
  }
  void SpeakerOn() override {
    machine_.Out(0x61, static_cast<std::uint8_t>(machine_.In(0x61) | 0x03));
  }
  void SpeakerOff() override {
    machine_.Out(0x61, static_cast<std::uint8_t>(machine_.In(0x61) & 0xFC));
  }
  TickVector ReadTickVector() override { return machine_.ReadTickVector(); }
  void WriteTickVector(TickVector vector) override { machine_.WriteTickVector(vector); }
  void DisableInterrupts() override { machine_.DisableInterrupts(); }
  void EnableInterrupts() override { machine_.EnableInterrupts(); }
  void RunLoop(std::uint32_t iterations) override { machine_.Run(iterations); }

 protected:
  PcMachine& machine_;
};

}  // namespace brellix
