/*
 * Renders a two-note tune and checks its total length, the pitch of each tone and the silence
 * between them, taking pitch from the number of sign changes.
 */
#include "tunes/tune_render.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/speaker_wave.h"
#include "testing/speaker_sound.h"
#include "tunes/test_block.h"
#include "tunes/tune_block.h"

namespace brellix {
namespace {

constexpr int kRate = 48000;

TEST(RenderTune, RendersCalibrationToneAndPauseAtTheirLengths) {
  const std::vector<std::uint8_t> bytes =
      testing_blocks::BuildBlock({.notes = {{2712, 300, 200}, {1356, 100, 0}}});
  const std::vector<std::int16_t> samples = RenderTune(*ParseTuneBlock(bytes), kRate);
  // Calibration ends at clock 1192 * 110 and gives a unit of 1194 clocks.
  const auto at = [](std::uint64_t clock) {
    return static_cast<std::size_t>(clock * kRate / kTimerClockHz);
  };
  const std::uint64_t tone_end = 1192 * 110 + 300 * 1194;
  const std::uint64_t second = tone_end + 200 * 1194;
  EXPECT_EQ(samples.size(), at(second + 100 * 1194));
  // A square wave changes sign twice a period: 489320 clocks at 440 Hz give about 361 changes.
  EXPECT_NEAR(SignChanges(samples, 0, at(tone_end)), 2 * 440.0 * tone_end / kTimerClockHz, 2);
  // The + 1 leaves out the step at the tone's end, which is not part of the pause.
  EXPECT_EQ(SignChanges(samples, at(tone_end) + 1, at(second)), 0);
  EXPECT_NEAR(SignChanges(samples, at(second) + 1, samples.size()),
              2 * 880.0 * 100 * 1194 / kTimerClockHz, 2);
}

}  // namespace
}  // namespace brellix
