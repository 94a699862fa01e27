// The tune player's platform in a real tune program: the emulated machine (made audible by the
// speaker behind it) and the PC console on the terminal.
//
// ExitProgram silences the speaker at once and ends the program through EndProgram with the
// status. The busy loop checks for an end signal (SIGINT, SIGTERM, SIGHUP) after every turn, so
// such a signal ends the tune within a unit, unwinding through the destructors that silence
// the sound and put the terminal back.
#pragma once

#include "platform/pc_console.h"
#include "platform/program_end.h"
#include "tunes/machine_player_platform.h"

namespace brellix {

class PcPlayerPlatform : public MachinePlayerPlatform {
 public:
  PcPlayerPlatform(PcMachine& machine, PcConsole& console)
      : MachinePlayerPlatform(machine), console_(console) {}

  void ClearScreen() override { console_.ClearScreen(); }
  void SetCursor(int row, int column) override { console_.SetCursor(row, column); }
  void PrintDollarText(std::span<const std::uint8_t> text) override {
    console_.PrintDollarText(text);
  }
  std::uint8_t KeyWaiting() override { return console_.KeyWaiting(); }
  std::uint8_t ReadKeyNoEcho() override { return console_.ReadKeyNoEcho(); }
  [[noreturn]] void ExitProgram(std::uint8_t status) override {
    machine_.Silence();
    EndProgram(status);
  }
  void RunLoop(std::uint32_t iterations) override {
    machine_.Run(iterations);
    ThrowIfEndSignal();
  }

 private:
  PcConsole& console_;
};

}  // namespace brellix
