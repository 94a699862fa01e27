/*
 * Turns a tune block into samples by playing it on an emulated machine whose speaker changes feed
 * a SpeakerWave. The sink renders in pieces as the clock advances, and RenderTune adds the last
 * piece.
 */
#include "tunes/tune_render.h"

#include "platform/speaker_wave.h"
#include "tunes/silent_console_platform.h"
#include "tunes/tune_player.h"

namespace brellix {
namespace {

// Renders as the machine runs, so a long tune never holds its whole list of changes.
class RenderingSink : public SpeakerSink {
 public:
  explicit RenderingSink(int sample_rate) : wave_(sample_rate) {}
  void SpeakerChanged(const SpeakerState& state) override { wave_.Change(state); }
  void ClockReached(std::uint64_t clock) override {
    // Renders once at least a tenth of a second of clocks has gathered.
    if (clock - last_render_ >= kTimerClockHz / 10) Render(clock);
  }
  void Silence() override {}
  void Render(std::uint64_t clock) {
    wave_.RenderTo(clock, samples_);
    last_render_ = clock;
  }
  std::vector<std::int16_t>& samples() { return samples_; }

 private:
  SpeakerWave wave_;
  std::vector<std::int16_t> samples_;
  std::uint64_t last_render_ = 0;
};

}  // namespace

std::vector<std::int16_t> RenderTune(const TuneBlock& block, int sample_rate) {
  RenderingSink sink(sample_rate);
  PcMachine machine(&sink);
  SilentConsolePlatform platform(machine);
  TunePlayer player(block, platform);
  try {
    // The silent console ends the play by throwing PlayEnded, the normal way out.
    player.PlayTune();
  } catch (const PlayEnded&) {
  }
  // Without this the stretch since the last piece, such as the final pause, would be cut off.
  sink.Render(machine.clock());
  return std::move(sink.samples());
}

}  // namespace brellix
