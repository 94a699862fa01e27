/*
 * Draws square waves of known pitch and length and checks that ListSpeakerTones reads them back.
 * Record turns a case's stretches into samples, and the test then walks the same stretches beside
 * the tones found. Silences move the expected start on but match no tone.
 */
#include "tunes/dos/speaker_tones.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace brellix {
namespace {

constexpr int kRate = 32000;

// One stretch of a recording: a square wave of `hz` (0: the speaker off) for `ms`.
struct Stretch {
  double hz;
  double ms;
};

// A speaker that starts each tone on the high level and rests on the low one.
std::vector<std::int16_t> Record(const std::vector<Stretch>& stretches) {
  std::vector<std::int16_t> out;
  double t0 = 0;
  for (const Stretch& s : stretches) {
    const double t1 = t0 + s.ms / 1000.0;
    // Time comes from the sample count, so rounding at the end of a stretch does not build up;
    // each wave starts its phase at t0.
    for (double t = static_cast<double>(out.size()) / kRate; t < t1;
         t = static_cast<double>(out.size()) / kRate) {
      bool high = s.hz > 0 && std::fmod((t - t0) * s.hz, 1.0) < 0.5;
      out.push_back(high ? 5000 : -5000);
    }
    t0 = t1;
  }
  return out;
}

TEST(SpeakerTonesTest, FindsEachToneWithItsPitchAndLength) {
  struct Case {
    const char* name;
    std::vector<Stretch> recording;
    std::vector<Stretch> tones;  // expected
  };
  // Silence opens each recording so that the first rise makes an edge. The 1 ms pauses outlast a
  // half cycle at 622.1 Hz, about 0.80 ms, and so read as flat.
  const Case cases[] = {
      {"one tone", {{0, 30}, {440, 500}, {0, 30}}, {{440, 500}}},
      {"short pauses between near pitches",
       {{0, 5}, {622.1, 46}, {0, 1}, {659.2, 46}, {0, 1}, {622.1, 46}, {0, 30}},
       {{622.1, 46}, {659.2, 46}, {622.1, 46}}},
      {"one pitch twice",
       {{0, 5}, {880, 100}, {0, 20}, {880, 100}, {0, 5}},
       {{880, 100}, {880, 100}}},
      {"a new pitch without a pause",
       {{0, 3}, {440, 100}, {1318.5, 100}},
       {{440, 100}, {1318.5, 100}}},
      {"a low tone after a long silence", {{0, 400}, {164.8, 300}, {0, 10}}, {{164.8, 300}}},
      {"a blip too short to be a tone", {{0, 10}, {440, 0.5}, {0, 10}}, {}},
      {"silence", {{0, 100}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<SpeakerTone> tones = ListSpeakerTones(Record(c.recording), kRate);
    ASSERT_EQ(tones.size(), c.tones.size());
    double expected_start = 0;
    std::size_t next = 0;
    for (const Stretch& s : c.recording) {
      if (s.hz > 0 && next < tones.size() && s.ms >= 1) {
        const SpeakerTone& tone = tones[next++];
        const double half_cycle_ms = 500.0 / s.hz;
        EXPECT_NEAR(tone.frequency_hz, s.hz, s.hz * 0.002) << "tone " << next;
        EXPECT_NEAR(tone.start_ms, expected_start, 0.1) << "tone " << next;
        // A final low half cycle merges with the rest level: 440 Hz for 500 ms is 220 cycles, and
        // its last edge falls about 1.14 ms early.
        EXPECT_NEAR(tone.length_ms, s.ms, half_cycle_ms + 0.1) << "tone " << next;
      }
      expected_start += s.ms;
    }
  }
}

}  // namespace
}  // namespace brellix
