#include "web/tune_audio.h"

#include <array>
#include <span>
#include <utility>

#include "platform/case_insensitive_path.h"
#include "platform/door_dir_file.h"
#include "platform/speaker_beeper.h"
#include "platform/speaker_wave.h"
#include "tools/tune_info.h"
#include "tools/wav_file.h"
#include "tunes/tune_block.h"
#include "tunes/tune_render.h"

namespace brellix {
namespace {

constexpr int kBeeps = 18;
// Far above any tune program (the player and its block are a few hundred kilobytes).
constexpr std::size_t kMaxTuneProgramBytes = 16 << 20;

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
    // The file's bytes are rendered and played to the SysOp: it must be a regular file (a FIFO
    // or a link to a device would stop the start or fill the memory), of bounded size, and kept
    // by a trusted account like any file that directs a program (a link the setup made to the
    // installed program is followed when a trusted account made it).
    DoorDirResult result;
    auto file = ReadDoorDirFile(
        path, kMaxTuneProgramBytes,
        {.links = DoorDirRules::kTrustedLink, .trust = DoorDirRules::kDirecting}, result);
    if (!file) {
      problems.push_back(result.problem == DoorDirResult::kUntrustedOwner ||
                                 result.problem == DoorDirResult::kWritableByOthers
                             ? TrustRefusal(path, result)
                             : "cannot read " + path + ": " + ProblemText(result));
      continue;
    }
    auto located = LocateTuneBlock(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(file->data()), file->size()));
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
