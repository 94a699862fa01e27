// What a tune program would play, as samples: one whole play with no key pressed.
//
// RenderTune runs the player over the emulated machine with a recording speaker, no console
// (no screen output, never a key) and no pacing, so it returns as fast as the machine can count.
// The samples are mono, signed 16-bit, at `sample_rate`, from the player's start until the end of
// the last record's pause, calibration included. Tools use it to write a tune as a sound file and
// to compare the native player with other recordings.
#pragma once

#include <cstdint>
#include <vector>

#include "tunes/tune_block.h"

namespace brellix {

std::vector<std::int16_t> RenderTune(const TuneBlock& block, int sample_rate);

}  // namespace brellix
