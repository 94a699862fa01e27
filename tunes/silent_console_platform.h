// The player's platform with no console: the emulated machine's speaker and timer, no screen
// output, never a key, and the end of the play thrown as PlayEnded carrying the exit status.
//
// For playing a tune where nobody watches: the renderer and tests that need only the sound.
#pragma once

#include <cstdint>
#include <span>

#include "tunes/machine_player_platform.h"

namespace brellix {

struct PlayEnded {
  std::uint8_t status;
};

class SilentConsolePlatform : public MachinePlayerPlatform {
 public:
  using MachinePlayerPlatform::MachinePlayerPlatform;
  void ClearScreen() override {}
  void SetCursor(int, int) override {}
  void PrintDollarText(std::span<const std::uint8_t>) override {}
  std::uint8_t KeyWaiting() override { return 0; }
  std::uint8_t ReadKeyNoEcho() override { return 0; }
  [[noreturn]] void ExitProgram(std::uint8_t status) override { throw PlayEnded{status}; }
};

}  // namespace brellix
