// tune_bench: how the tune player keeps time on this machine, printed as figures.
//
//   unit length      real time of 3000 units after calibration, per unit (target 1 ms +- 0.5%)
//   tune time        a test tune's real playing time against the sum of its units
//   cpu              processor time used while the tune plays, in % of one core (target < 2%)
//   key to silence   from a key press during a tone to the sound being dropped
//
// Tune programs named on the command line (SONGC.EXE ...) are played too, their banner shown
// nowhere, and their real playing time set against the sum of their units.
//
// The sound goes wherever SDL sends it (SDL_AUDIODRIVER=dummy for a headless run); with no
// device the figures come from the silent real-time pacing.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#include "platform/pc_machine.h"
#include "platform/sdl_speaker.h"
#include "tunes/machine_player_platform.h"
#include "tunes/test_block.h"
#include "tunes/tune_player.h"
#include "tunes/tune_program.h"

namespace brellix {
namespace {

using Clock = std::chrono::steady_clock;
using testing_blocks::BuildBlock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double CpuSeconds() {
  rusage usage = {};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

// The speaker, with the moment the sound was dropped noted.
struct TimedSpeaker : SpeakerSink {
  SdlSpeaker speaker;
  Clock::time_point silenced;
  void SpeakerChanged(const SpeakerState& state) override { speaker.SpeakerChanged(state); }
  void ClockReached(std::uint64_t clock) override { speaker.ClockReached(clock); }
  void Silence() override {
    speaker.Silence();
    silenced = Clock::now();
  }
};

struct Ended {};

// No screen; a key appears at a set real time; the first tone's end is noted.
class BenchPlatform : public MachinePlayerPlatform {
 public:
  BenchPlatform(PcMachine& machine, Clock::time_point key_at)
      : MachinePlayerPlatform(machine), key_at_(key_at) {}
  void ClearScreen() override {}
  void SetCursor(int, int) override {}
  void PrintDollarText(std::span<const std::uint8_t>) override {}
  std::uint8_t KeyWaiting() override { return Clock::now() >= key_at_ ? 0xFF : 0; }
  std::uint8_t ReadKeyNoEcho() override { return ' '; }
  [[noreturn]] void ExitProgram(std::uint8_t) override {
    machine_.Silence();
    throw Ended{};
  }
  void SpeakerOff() override {
    MachinePlayerPlatform::SpeakerOff();
    if (first_off == Clock::time_point{}) first_off = Clock::now();
  }
  Clock::time_point first_off;

 private:
  Clock::time_point key_at_;
};

struct Play {
  Clock::time_point start, first_off, end;
  double cpu = 0;
  std::uint16_t unit_count = 0;
  Clock::time_point silenced;
  bool device = false;
};

Play PlayTuneBlock(const TuneBlock& block, Clock::time_point key_at = Clock::time_point::max());

Play PlayBlock(const std::vector<NoteRecord>& notes,
               Clock::time_point key_at = Clock::time_point::max()) {
  const std::vector<std::uint8_t> bytes = BuildBlock({.notes = notes});
  return PlayTuneBlock(*ParseTuneBlock(bytes), key_at);
}

Play PlayTuneBlock(const TuneBlock& block, Clock::time_point key_at) {
  TimedSpeaker sink;
  PcMachine machine(&sink);
  BenchPlatform platform(machine, key_at);
  TunePlayer player(block, platform);
  Play play;
  play.device = sink.speaker.has_device();
  const double cpu_before = CpuSeconds();
  play.start = Clock::now();
  try {
    player.PlayTune();
  } catch (const Ended&) {
  }
  play.end = Clock::now();
  play.cpu = CpuSeconds() - cpu_before;
  play.first_off = platform.first_off;
  play.unit_count = player.UnitCount;
  play.silenced = sink.silenced;
  return play;
}

// Plays the tune program at `path` and prints its playing time against its units.
void PlayProgram(const char* path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in),
                                       std::istreambuf_iterator<char>()};
  const auto bytes = FindTuneBlock(file);
  std::optional<TuneBlock> block = bytes ? ParseTuneBlock(*bytes) : std::nullopt;
  if (!block) {
    std::printf("%s: no tune block\n", path);
    return;
  }
  block->AbortFlag = 0;  // no key ends it; the banner goes nowhere
  std::uint64_t units = 0;
  for (std::size_t i = 0; i < block->NoteCount; ++i) {
    units += std::min<std::uint16_t>(block->Note(i).ToneLength, 1000) +
             std::min<std::uint16_t>(block->Note(i).PauseLength, 1000);
  }
  const Play play = PlayTuneBlock(*block);
  const double played = Seconds(play.end - play.start);
  const double expected = (units * play.unit_count + 1192.0 * 110) / kTimerClockHz;
  std::printf(
      "%-19s %.3f s real for %llu units + calibration = %.3f s of machine time (%+.2f%%), "
      "cpu %.2f%%\n",
      path, played, static_cast<unsigned long long>(units), expected,
      100.0 * (played - expected) / expected, 100.0 * play.cpu / played);
}

int Main(int argc, char** argv) {
  // Unit length: a tone of 0, then 3 pauses of 1000 units each.
  const Play units = PlayBlock({{2712, 0, 1000}, {2712, 0, 1000}, {2712, 0, 1000}});
  const double unit_ms = 1000.0 * Seconds(units.end - units.first_off) / 3000.0;
  std::printf("sound device        %s\n", units.device ? "yes" : "none (silent pacing)");
  std::printf(
      "unit length         %.4f ms real (%u loop turns = %.4f ms of timer clocks), %+.2f%% "
      "from 1 ms\n",
      unit_ms, units.unit_count, 1000.0 * units.unit_count / kTimerClockHz,
      100.0 * (unit_ms - 1.0));

  // A test tune: 24 records, 4.8 s of units, plus calibration.
  std::vector<NoteRecord> tune;
  for (int i = 0; i < 8; ++i) {
    tune.push_back({2712, 144, 36});
    tune.push_back({2280, 288, 72});
    tune.push_back({1810, 50, 10});
  }
  std::uint64_t units_sum = 0;
  for (const NoteRecord& n : tune) units_sum += n.ToneLength + n.PauseLength;
  const Play song = PlayBlock(tune);
  const double calibration = Seconds(song.first_off - song.start) - 0.144 * 1.0;
  const double played = Seconds(song.end - song.start);
  const double expected =
      units_sum * song.unit_count / double(kTimerClockHz) + 1192.0 * 110 / kTimerClockHz;
  std::printf(
      "tune time           %.3f s real for %llu units + calibration = %.3f s of machine "
      "time (%+.2f%%; the machine runs up to 20 ms ahead of the sound); calibration about %.3f s\n",
      played, static_cast<unsigned long long>(units_sum), expected,
      100.0 * (played - expected) / expected, calibration);
  std::printf("cpu while playing   %.2f%% of one core (%.3f s over %.3f s)\n",
              100.0 * song.cpu / played, song.cpu, played);

  // Key to silence: keys pressed at points through tones of 21 units (SONGA's) and of 144.
  for (std::uint16_t tone : {21, 144}) {
    double worst = 0, sum = 0;
    const int presses = 5;
    for (int i = 0; i < presses; ++i) {
      std::vector<NoteRecord> notes(400, NoteRecord{1208, tone, 1});
      const auto key_at = Clock::now() + std::chrono::milliseconds(300 + 37 * i);
      const Play press = PlayBlock(notes, key_at);
      const double delay = 1000.0 * Seconds(press.silenced - key_at);
      worst = std::max(worst, delay);
      sum += delay;
    }
    std::printf(
        "key to silence      tones of %3u units: mean %.1f ms, worst %.1f ms "
        "(the key is seen when the tone ends)\n",
        tone, sum / presses, worst);
  }
  for (int i = 1; i < argc; ++i) PlayProgram(argv[i]);
  return 0;
}

}  // namespace
}  // namespace brellix

int main(int argc, char** argv) { return brellix::Main(argc, argv); }
