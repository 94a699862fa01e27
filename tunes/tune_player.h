// The tune player: shows a tune block's banner and plays its note records on the speaker.
//
// PlayTune is the whole run of a tune program: the banner (when BannerFlag is 1), then every
// note record in order, each a tone of Divisor for ToneLength units followed by PauseLength
// units of silence, for one pass or RepeatCount passes (0 meaning 256); then ExitProgram(0).
// When AbortFlag is set, a key waiting after a tone ends the run at once with that key's code
// as exit status (32 for the space bar, 0 for an extended key). The speaker is off at every
// exit. PlayTune never returns: it ends through the platform's ExitProgram.
//
// Time is kept by counting: a unit is UnitCount turns of the busy loop, calibrated once against
// the timer tick inside the first wait (the first tone, with the speaker on), so the first tone
// sounds for the calibration plus its own length. A length of 1000 or more waits 1000 units.
// The player reads the block in place, allocates nothing and touches the machine only through
// PlayerPlatform. The working state below keeps the widths the player has always had (16-bit
// counts, 8-bit flags and repeat counter) and is public so that its results can be checked.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/player_platform.h"
#include "tunes/tune_block.h"

namespace brellix {

inline constexpr std::uint16_t kCalibrationLoop = 110;  // iterations per calibration round
inline constexpr std::uint16_t kLongestWait = 1000;     // units

class TunePlayer {
 public:
  TunePlayer(const TuneBlock& block, PlayerPlatform& platform);
  TunePlayer(const TunePlayer&) = delete;
  TunePlayer& operator=(const TunePlayer&) = delete;

  [[noreturn]] void PlayTune();
  void DrawBanner();
  void WaitUnits(std::uint16_t length);
  void UnitDelay();
  void CalibrateUnit();
  static void TickHookFirst(void* player);
  static void TickHookSecond(void* player);

  // The hooks run synchronously inside PlayerPlatform::RunLoop on this thread, so these cells
  // need no further protection; Calibrated is read afresh on every test all the same.
  std::uint16_t UnitCount = 0;
  std::uint16_t CalibrationRounds = 0;
  volatile std::uint8_t Calibrated = 0;
  TickVector SavedTickVector;
  std::uint8_t RepeatCounter = 0;
  std::size_t FirstNote = 0;  // offset of the first note record in the block's bytes

 private:
  NoteRecord RecordAt(std::size_t offset) const;
  void PlayPass();

  const TuneBlock& block_;
  PlayerPlatform& platform_;
};

}  // namespace brellix
