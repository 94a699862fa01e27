// The PC speaker's sound as samples: timer channel 2 and port 61h over clock time -> PCM.
//
// The speaker sounds the square wave of channel 2 (1193180 / divisor Hz; divisor 0 counts as
// 65536) while bits 0 and 1 of port 61h are both set, and is silent otherwise. The channel's
// phase starts when a divisor is loaded and keeps running with the last divisor while the
// speaker is off, so switching the speaker back on does not restart the wave. Time is counted in
// timer clocks (kTimerClockHz per second) from clock 0, which is sample 0.
//
// SpeakerWave renders incrementally: Change() records the speaker's state from a clock on, and
// RenderTo() appends every sample that is complete by a clock. Each sample is the mean of the
// wave over its own stretch of clocks (high +amplitude, low -amplitude, silence 0), so a state
// change inside a sample is weighed by the clocks it covers. It touches nothing outside itself;
// the same calls always give the same samples. RenderSpeaker does a whole recording at once.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace brellix {

inline constexpr std::uint32_t kTimerClockHz = 1193180;

// The speaker as the machine drives it from `clock` on.
struct SpeakerState {
  std::uint64_t clock = 0;
  std::uint16_t divisor = 0;  // channel 2's reload value (0 is 65536)
  std::uint8_t port61 = 0;    // only bits 0 (timer 2 gate) and 1 (speaker data) matter
  // True when a divisor has been loaded since the previous state; restarts the wave's phase.
  bool divisor_loaded = false;
};

class SpeakerWave {
 public:
  // `sample_rate` in samples per second (> 0); `amplitude` is the peak sample value.
  explicit SpeakerWave(int sample_rate, std::int16_t amplitude = 8000);

  // The speaker's state from state.clock on. Clocks must not go backwards; an earlier clock
  // counts as the clock already rendered to.
  void Change(const SpeakerState& state);

  // Appends to `out` every sample whose stretch of clocks ends at or before `clock`.
  void RenderTo(std::uint64_t clock, std::vector<std::int16_t>& out);

  int sample_rate() const { return sample_rate_; }

  // The clock at which sample `index` begins.
  std::uint64_t SampleStartClock(std::uint64_t index) const;

 private:
  void Accumulate(std::uint64_t to);
  void Emit(std::uint64_t clock, std::vector<std::int16_t>& out);

  int sample_rate_;
  std::int16_t amplitude_;
  std::uint64_t sample_index_ = 0;  // the sample being built
  std::uint64_t sample_start_ = 0;  // its first clock
  std::uint64_t sample_end_ = 0;    // one past its last clock
  std::uint64_t position_ = 0;      // clocks up to here are in `sum_`
  std::int64_t sum_ = 0;            // +1 per high clock, -1 per low clock, 0 when silent
  std::uint32_t period_ = 65536;
  std::uint64_t phase_origin_ = 0;  // the clock at which the current divisor was loaded
  bool sounding_ = false;
  std::vector<std::int16_t> pending_;  // samples completed by Change(), handed out by RenderTo()
};

// Renders a whole recording: `states` in clock order, up to `end_clock`.
std::vector<std::int16_t> RenderSpeaker(std::span<const SpeakerState> states,
                                        std::uint64_t end_clock, int sample_rate,
                                        std::int16_t amplitude = 8000);

}  // namespace brellix
