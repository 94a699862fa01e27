// The DOS tune programs on an emulated PC: what they print, the status they leave and the tones
// the speaker plays, read back from DOSBox's sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "tunes/dos/dos_image.h"
#include "tunes/dos/dosbox_run.h"
#include "tunes/dos/speaker_tones.h"
#include "tunes/dos/test_blocks.h"
#include "tunes/tune_block.h"

namespace brellix {
namespace {

#define REQUIRE_DOSBOX()                                                                     \
  if (DosBoxPath().empty()) {                                                                \
    GTEST_SKIP() << "dosbox is not installed; install it with: sudo apt-get install dosbox"; \
  }

std::vector<std::uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A built tune program, or an empty image when the tune programs are not part of this build.
std::vector<std::uint8_t> TuneProgram(const std::string& name) {
#ifdef BRELLIX_HAVE_TUNE_PROGRAMS
  return ReadFile(std::string(BRELLIX_DOS_PROGRAM_DIR) + "/" + name);
#else
  (void)name;
  return {};
#endif
}

std::vector<std::uint8_t> ImageOf(const TestTune& tune) {
  DosImage image = BuildDosImage(ReadFile(BRELLIX_DOS_PLAYER), MakeTuneBlock(tune));
  EXPECT_EQ(image.error, "");
  return image.bytes;
}

TuneBlock BlockOf(const std::vector<std::uint8_t>& image) {
  std::optional<TuneBlock> block =
      ParseTuneBlock(std::span<const std::uint8_t>(image).subspan(kDosBlockOffset));
  EXPECT_TRUE(block);
  return block.value_or(TuneBlock{});
}

double PitchOf(std::uint16_t divisor) { return 1193180.0 / divisor; }

std::uint16_t DivisorOf(double hz) { return static_cast<std::uint16_t>(1193180.0 / hz + 0.5); }

std::vector<SpeakerTone> Tones(const DosBoxOutcome& outcome) {
  return ListSpeakerTones(outcome.sound, outcome.sample_rate);
}

// The tones heard are the records' pitches, in order; DOSBox's speaker runs a little sharp.
std::string Describe(const std::vector<SpeakerTone>& tones) {
  std::string text;
  for (const SpeakerTone& tone : tones) {
    text += std::to_string(static_cast<int>(tone.start_ms)) +
            " ms: " + std::to_string(static_cast<int>(tone.frequency_hz)) + " Hz for " +
            std::to_string(tone.length_ms) + " ms\n";
  }
  return text;
}

void ExpectPitches(const std::vector<SpeakerTone>& tones, const std::vector<NoteRecord>& notes) {
  ASSERT_EQ(tones.size(), notes.size()) << "heard:\n" << Describe(tones);
  for (std::size_t i = 0; i < notes.size(); ++i) {
    EXPECT_NEAR(tones[i].frequency_hz, PitchOf(notes[i].Divisor), PitchOf(notes[i].Divisor) * 0.015)
        << "tone " << i + 1;
  }
}

std::vector<NoteRecord> NotesOf(const TuneBlock& block) {
  std::vector<NoteRecord> notes;
  for (std::size_t i = 0; i < block.NoteCount; ++i) notes.push_back(block.Note(i));
  return notes;
}

TEST(DosBoxTest, SongcShowsItsBannerAndPlaysToItsEnd) {
  REQUIRE_DOSBOX();
  const std::vector<std::uint8_t> image = TuneProgram("SONGC.EXE");
  if (image.empty()) GTEST_SKIP() << "the tune programs are not part of this build";
  const TuneBlock block = BlockOf(image);
  const DosBoxOutcome outcome = RunInDosBox(DosBoxPath(), {"SONGC.EXE", image, std::nullopt});
  ASSERT_EQ(outcome.error, "");
  EXPECT_EQ(outcome.exit_status, 0);

  std::string banner;
  for (std::size_t line = 0; line < block.BannerLineCount; ++line) {
    banner.append(block.banner.begin() + line * kBannerLineSize,
                  block.banner.begin() + line * kBannerLineSize + 80);
  }
  EXPECT_EQ(outcome.output, banner);

  const std::vector<NoteRecord> notes = NotesOf(block);
  const std::vector<SpeakerTone> tones = Tones(outcome);
  ExpectPitches(tones, notes);
  ASSERT_EQ(tones.size(), notes.size());

  // The unit, measured over every tone after the first (which also carries the calibration).
  double heard = 0;
  double units = 0;
  for (std::size_t i = 1; i < notes.size(); ++i) {
    heard += tones[i].length_ms;
    units += notes[i].ToneLength;
  }
  const double unit = heard / units;
  EXPECT_GT(unit, 0.85);
  EXPECT_LT(unit, 1.02);
  for (std::size_t i = 1; i < notes.size(); ++i) {
    const double half_cycle = 500.0 / tones[i].frequency_hz;
    const double slack = 0.03 * notes[i].ToneLength * unit + half_cycle;
    EXPECT_NEAR(tones[i].length_ms, notes[i].ToneLength * unit, slack) << "tone " << i + 1;
    // From one tone's start to the next: its tone and its pause.
    if (i + 1 < notes.size()) {
      const double period = (notes[i].ToneLength + notes[i].PauseLength) * unit;
      EXPECT_NEAR(tones[i + 1].start_ms - tones[i].start_ms, period, 0.03 * period + 2 * half_cycle)
          << "tone " << i + 1;
    }
  }
  // The first tone also lasts the calibration: one to two ticks, the first half cycle of which
  // DOSBox may still play at the old pitch.
  const double calibration = tones[0].length_ms - notes[0].ToneLength * unit;
  EXPECT_GT(calibration, 20);
  EXPECT_LT(calibration, 125);
}

}  // namespace
}  // namespace brellix
