/*
 * Makes the WAV data for the page answers: four come from tune programs in the door directory, one
 * is built from beeps in code. A tune that fails is reported and passed over, so it does not cost
 * the others.
 */
#include "web/tune_audio.h"

#include <array>
#include <utility>

#include "platform/byte_file.h"
#include "platform/case_insensitive_path.h"
#include "platform/speaker_beeper.h"
#include "tools/tune_info.h"
#include "tools/wav_file.h"
#include "platform/speaker_wave.h"
#include "tunes/tune_block.h"
#include "tunes/tune_render.h"

namespace brellix {
namespace {

constexpr int kBeeps = 18;

// Each pass adds one state that starts the tone and one that ends it, stamped with the running
// clock; 18 passes give 36 states, and clock ends after the last gap.
std::vector<std::int16_t> Beeps() {
  std::vector<SpeakerState> states;
  std::uint64_t clock = 0;
  for (int i = 0; i < kBeeps; ++i) {
    states.push_back({clock, SpeakerBeeper::kDivisor, 3, true});
    clock += SpeakerBeeper::kToneClocks;
    states.push_back({clock, SpeakerBeeper::kDivisor, 0, false});
    clock += SpeakerBeeper::kGapClocks;
  }
  return RenderSpeaker(states, clock, kPageSoundRate);
}

}  // namespace

PageSounds RenderPageSounds(const std::string& dir, std::vector<std::string>& problems) {
  static const std::array<std::pair<const char*, const char*>, 4> kTunes = {
      {{"1", "SONGA.EXE"}, {"3", "SONGB.EXE"}, {"4", "SONGC.EXE"}, {"5", "SONGD.EXE"}}};
  PageSounds sounds;
  for (const auto& [answer, name] : kTunes) {
    const std::string path = ResolveCaseInsensitive(dir + "/" + name);
    std::string error;
    auto file = ReadWholeFile(path, error);
    if (!file) {
      problems.push_back(error);
      continue;
    }
    auto located = LocateTuneBlock(*file);
    // No block found and a block that does not parse both end as nullopt and share one message.
    auto block = located ? ParseTuneBlock(located->bytes) : std::nullopt;
    if (!block) {
      problems.push_back(path + " holds no tune");
      continue;
    }
    sounds[answer] = MakeWav(RenderTune(*block, kPageSoundRate), kPageSoundRate);
  }
  sounds["2"] = MakeWav(Beeps(), kPageSoundRate);
  return sounds;
}

}  // namespace brellix
