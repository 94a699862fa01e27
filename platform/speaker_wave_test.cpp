/*
 * Checks the rendered wave by its frequency, its gate bits, its phase across a silence and its
 * independence from how the rendering is cut up. Most cases build SpeakerState lists by hand and
 * render them with RenderSpeaker at 48000 Hz. The last test covers the other side, the states that
 * PcMachine reports when the timer and speaker ports are written.
 */
#include "platform/speaker_wave.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/pc_machine.h"
#include "testing/speaker_sound.h"

namespace brellix {
namespace {

constexpr int kRate = 48000;

// Port value 3 sets both speaker bits, and the final true restarts the phase at `clock`.
SpeakerState On(std::uint64_t clock, std::uint16_t divisor) { return {clock, divisor, 3, true}; }

struct FrequencyCase {
  std::uint16_t divisor;
  double hz;
};

TEST(SpeakerWave, SoundsTheTimerFrequencyForEachDivisor) {
  for (const FrequencyCase& c : std::vector<FrequencyCase>{
           {2712, 440.0}, {1193, 1000.2}, {302, 3951.0}, {7240, 164.8}, {0, 18.2}}) {
    SCOPED_TRACE(c.divisor);
    const std::vector<SpeakerState> states = {On(0, c.divisor)};
    // The end clock is one second, and sample 48000 starts exactly there, so 48000 samples are
    // complete. Divisor 0 counts as 65536, giving 1193180 / 65536 = 18.2 Hz.
    const std::vector<std::int16_t> samples = RenderSpeaker(states, kTimerClockHz, kRate);
    EXPECT_EQ(samples.size(), static_cast<std::size_t>(kRate));
    // Two sign changes per period of the wave, one second of it.
    EXPECT_NEAR(SignChanges(samples), 2 * c.hz, 2.0);
  }
}

struct GateCase {
  std::uint8_t port61;
  bool sounds;
};

TEST(SpeakerWave, SoundsOnlyWhileGateAndDataBitsAreBothSet) {
  for (const GateCase& c : std::vector<GateCase>{{0x00, false},
                                                 {0x01, false},
                                                 {0x02, false},
                                                 {0xFC, false},
                                                 {0x03, true},
                                                 {0xFF, true}}) {
    SCOPED_TRACE(int{c.port61});
    const std::vector<SpeakerState> states = {{0, 2712, c.port61, true}};
    const std::vector<std::int16_t> samples = RenderSpeaker(states, kTimerClockHz / 10, kRate);
    int loud = 0;
    for (std::int16_t s : samples) loud += s != 0;
    if (c.sounds) {
      // Not every sample need be loud: one that straddles an edge of the wave can average to 0.
      EXPECT_GT(loud, static_cast<int>(samples.size()) * 9 / 10);
    } else {
      EXPECT_EQ(loud, 0);
    }
  }
}

TEST(SpeakerWave, ThePhaseRunsOnWithTheLastDivisorWhileTheSpeakerIsOff) {
  // Both switches fall inside a sample: clock 10007 in sample 402 and clock 50021 in sample 2012.
  const std::uint64_t off = 10007, on_again = 50021, end = 100000;
  const std::vector<SpeakerState> steady = {On(0, 2712)};
  const std::vector<SpeakerState> gapped = {
      On(0, 2712), {off, 2712, 0, false}, {on_again, 2712, 3, false}};
  const std::vector<std::int16_t> a = RenderSpeaker(steady, end, kRate);
  const std::vector<std::int16_t> b = RenderSpeaker(gapped, end, kRate);
  ASSERT_EQ(a.size(), b.size());
  const std::size_t gap_from = off * kRate / kTimerClockHz + 1;
  const std::size_t gap_to = on_again * kRate / kTimerClockHz;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Samples 402 and 2012 mix sound and silence, so neither branch checks them. Those outside
    // must equal the steady wave, and 403 to 2011 must be 0.
    if (i < gap_from - 1 || i > gap_to) {
      ASSERT_EQ(a[i], b[i]) << i;
    } else if (i >= gap_from && i < gap_to) {
      ASSERT_EQ(b[i], 0) << i;
    }
  }
  // Loading a divisor, unlike switching the speaker, starts the wave afresh.
  const std::vector<SpeakerState> reloaded = {On(0, 2712), On(on_again, 2712)};
  // Clock 50021 is 1205 clocks into a period of 2712, so a wave restarted there is out of step
  // with the steady one.
  const std::vector<std::int16_t> c = RenderSpeaker(reloaded, end, kRate);
  EXPECT_NE(std::vector<std::int16_t>(a.begin() + gap_to + 1, a.end()),
            std::vector<std::int16_t>(c.begin() + gap_to + 1, c.end()));
}

TEST(SpeakerWave, RendersTheSameSamplesInPiecesAsAtOnce) {
  const std::vector<SpeakerState> states = {On(0, 905), {3001, 905, 0, false}, On(7777, 302)};
  const std::vector<std::int16_t> whole = RenderSpeaker(states, 20000, kRate);
  SpeakerWave wave(kRate);
  std::vector<std::int16_t> pieces;
  wave.Change(states[0]);
  wave.RenderTo(1234, pieces);
  // Asking again for the same clock must add nothing.
  wave.RenderTo(1234, pieces);
  wave.Change(states[1]);
  wave.RenderTo(5000, pieces);
  // This change lies at clock 7777, past the 5000 rendered so far, so the samples in between are
  // finished here and handed out by the next RenderTo.
  wave.Change(states[2]);
  for (std::uint64_t clock = 5001; clock <= 20000; clock += 997) wave.RenderTo(clock, pieces);
  // The steps of 997 stop at 19956, so this call brings the last samples.
  wave.RenderTo(20000, pieces);
  EXPECT_EQ(pieces, whole);
}

TEST(PcMachine, LoadsTheDivisorByteWiseAndDefersATickWhileInterruptsAreOff) {
  struct Log : SpeakerSink {
    void SpeakerChanged(const SpeakerState& s) override { states.push_back(s); }
    void ClockReached(std::uint64_t) override {}
    void Silence() override {}
    std::vector<SpeakerState> states;
  } log;
  PcMachine machine(&log);
  machine.Out(0x43, 0xB6);
  machine.Out(0x42, 0x98);
  EXPECT_TRUE(log.states.empty());  // nothing loaded until the high byte
  // Time passes between the two bytes, so the recorded clock of 5 proves that the load counts from
  // the high byte.
  machine.Run(5);
  machine.Out(0x42, 0x0A);
  machine.Out(0x43, 0x96);  // channel 2, low byte only
  // In low-byte mode one write completes the load and the high byte becomes 0, hence 0x0030 and
  // not 0x0A30.
  machine.Out(0x42, 0x30);
  // Bits other than 0 and 1 are set as well, to show that the port reads back whole.
  machine.Out(0x61, 0x4B);
  ASSERT_EQ(log.states.size(), 3u);
  EXPECT_EQ(log.states[0].divisor, 0x0A98);
  EXPECT_EQ(log.states[0].clock, 5u);
  EXPECT_TRUE(log.states[0].divisor_loaded);
  EXPECT_EQ(log.states[1].divisor, 0x0030);
  EXPECT_FALSE(log.states[2].divisor_loaded);
  EXPECT_EQ(machine.In(0x61), 0x4B);

  machine.DisableInterrupts();
  // Two ticks fall due while interrupts are off, but only one is delivered when they come back on.
  machine.Run(2 * kClocksPerTick);
  EXPECT_EQ(machine.system_ticks(), 0u);
  machine.EnableInterrupts();
  EXPECT_EQ(machine.system_ticks(), 1u);  // like the controller, it holds one tick
  machine.Run(kClocksPerTick);
  EXPECT_EQ(machine.system_ticks(), 2u);
}

}  // namespace
}  // namespace brellix
