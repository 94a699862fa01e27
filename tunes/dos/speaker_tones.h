// Reads back the tones in a recording of the PC speaker: where each starts, how long it lasts
// and its pitch.
//
// The recording is what an emulated speaker gives: a square wave while the speaker sounds and a
// steady level (any level, usually the low one) while it is off. The wave is cut into edges (the
// points where it crosses zero, placed between samples), and a tone is a stretch of edges at a
// steady spacing. A new tone starts where the spacing changes (a new pitch) or where the wave
// stays flat for clearly longer than one half cycle (a pause). Consequences the caller must
// allow for: a tone's start and end are known to about one half cycle; two tones of the same
// pitch with a pause shorter than about one half cycle may read as one; a tone of fewer
// than four half cycles is not reported.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace brellix {

struct SpeakerTone {
  double start_ms = 0;
  double length_ms = 0;
  double frequency_hz = 0;
};

std::vector<SpeakerTone> ListSpeakerTones(std::span<const std::int16_t> samples, int sample_rate);

}  // namespace brellix
