// The tune player on the real speaker: a tune played through SdlSpeaker reaches SDL's disk
// audio driver at its pitches and lengths.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/pc_machine.h"
#include "platform/sdl_speaker.h"
#include "testing/speaker_sound.h"
#include "tunes/silent_console_platform.h"
#include "tunes/test_block.h"
#include "tunes/tune_block.h"
#include "tunes/tune_player.h"

namespace brellix {
namespace {

// Plays two notes an octave apart, about 440 and 880 Hz, and judges the recorded file by its
// amount of sound and its sign changes, with a few percent allowed.
TEST(SdlSpeaker, ATuneReachesTheSoundDeviceAtItsPitches) {
  const std::string path = TempPath("tune.raw");
  std::uint64_t tone_clocks[2] = {};
  {
    // Set before the speaker opens its device and, being declared first, undone after the speaker
    // is gone. The block ends before the file is read, so the speaker has been destroyed by then.
    SdlEnvironment environment(
        {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", path}, {"SDL_DISKAUDIODELAY", "2"}});
    SdlSpeaker speaker;
    ASSERT_TRUE(speaker.has_device());
    PcMachine machine(&speaker);
    SilentConsolePlatform platform(machine);
    const std::vector<std::uint8_t> bytes =
        testing_blocks::BuildBlock({.notes = {{2712, 200, 30}, {1356, 200, 30}}});
    const TuneBlock block = *ParseTuneBlock(bytes);
    TunePlayer player(block, platform);
    EXPECT_THROW(player.PlayTune(), PlayEnded);
    // UnitCount is known only after PlayTune has calibrated.
    tone_clocks[0] = 1192 * 110 + 200 * player.UnitCount;  // calibration, then the first tone
    tone_clocks[1] = 200 * player.UnitCount;
    speaker.Drain();
  }
  const std::vector<std::int16_t> sound = SoundIn(path);
  std::remove(path.c_str());
  // Only the tones are counted: the two pauses, 60 units together, would exceed the 2 percent
  // allowed.
  const double seconds = static_cast<double>(tone_clocks[0] + tone_clocks[1]) / kTimerClockHz;
  EXPECT_NEAR(static_cast<double>(sound.size()), seconds * SdlSpeaker::kSampleRate,
              0.02 * seconds * SdlSpeaker::kSampleRate);
  // Two changes a period over both tones, about 625 in all.
  const double crossings = 2.0 * (440.0 * tone_clocks[0] + 880.0 * tone_clocks[1]) / kTimerClockHz;
  EXPECT_NEAR(SignChanges(sound), crossings, 0.03 * crossings);
}

}  // namespace
}  // namespace brellix
