/*
 * Turns speaker states into samples by summing the wave clock by clock in closed form. Change and
 * RenderTo both go through Emit, which finishes each sample that is due and leaves the begun one
 * in `sum_`. Samples that Change finishes wait in `pending_` until the next RenderTo.
 */
#include "platform/speaker_wave.h"

#include <algorithm>

namespace brellix {
namespace {

// Clocks of the high half among the first `x` clocks of a wave with `period` clocks that starts
// high. Mode 3 keeps the output high for the larger half of an odd count.
std::uint64_t HighClocksBefore(std::uint64_t x, std::uint32_t period) {
  // For example, period 5 has 3 high clocks; the first 7 clocks hold one whole period and 2 more,
  // so 3 + 2 = 5 high.
  const std::uint64_t high = (period + 1) / 2;
  return (x / period) * high + std::min<std::uint64_t>(x % period, high);
}

}  // namespace

SpeakerWave::SpeakerWave(int sample_rate, std::int16_t amplitude)
    : sample_rate_(std::clamp<int>(sample_rate, 1, static_cast<int>(kTimerClockHz))),
      amplitude_(amplitude) {
  sample_end_ = SampleStartClock(1);
}

std::uint64_t SpeakerWave::SampleStartClock(std::uint64_t index) const {
  // Computed from the index, so rounding never adds up: at 48000 Hz samples 1 and 2 start at
  // clocks 24 and 49.
  return index * kTimerClockHz / static_cast<std::uint64_t>(sample_rate_);
}

void SpeakerWave::Accumulate(std::uint64_t to) {
  if (to <= position_) return;
  const std::uint64_t length = to - position_;
  if (sounding_) {
    const std::uint64_t phase = (position_ - phase_origin_) % period_;
    const std::uint64_t high =
        HighClocksBefore(phase + length, period_) - HighClocksBefore(phase, period_);
    // High clocks count +1 and the others -1, so 15 high of 25 add 2 * 15 - 25 = 5.
    sum_ += 2 * static_cast<std::int64_t>(high) - static_cast<std::int64_t>(length);
  }
  position_ = to;
}

void SpeakerWave::RenderTo(std::uint64_t clock, std::vector<std::int16_t>& out) {
  // Pending samples are older than what Emit adds, so they go first.
  out.insert(out.end(), pending_.begin(), pending_.end());
  pending_.clear();
  Emit(clock, out);
}

void SpeakerWave::Emit(std::uint64_t clock, std::vector<std::int16_t>& out) {
  while (clock >= sample_end_) {
    Accumulate(sample_end_);
    const auto length = static_cast<std::int64_t>(sample_end_ - sample_start_);
    out.push_back(static_cast<std::int16_t>(sum_ * amplitude_ / length));
    sum_ = 0;
    ++sample_index_;
    sample_start_ = sample_end_;
    sample_end_ = SampleStartClock(sample_index_ + 1);
  }
  Accumulate(clock);
}

void SpeakerWave::Change(const SpeakerState& state) {
  const std::uint64_t clock = std::max(state.clock, position_);
  // The clocks before the change must be summed with the old period and gate, so this comes before
  // any field is set.
  Emit(clock, pending_);
  if (state.divisor_loaded) {
    period_ = state.divisor == 0 ? 65536u : state.divisor;
    phase_origin_ = clock;
  }
  sounding_ = (state.port61 & 0x03) == 0x03;
}

std::vector<std::int16_t> RenderSpeaker(std::span<const SpeakerState> states,
                                        std::uint64_t end_clock, int sample_rate,
                                        std::int16_t amplitude) {
  SpeakerWave wave(sample_rate, amplitude);
  std::vector<std::int16_t> samples;
  for (const SpeakerState& state : states) {
    // States are in clock order, so the first one past the end finishes the loop.
    if (state.clock > end_clock) break;
    wave.Change(state);
  }
  wave.RenderTo(end_clock, samples);
  return samples;
}

}  // namespace brellix
