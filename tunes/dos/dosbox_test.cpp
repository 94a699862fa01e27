// The DOS tune programs on an emulated PC: what they print, the status they leave and the tones
// the speaker plays, read back from DOSBox's sound.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tunes/dos/dos_image.h"
#include "tunes/dos/dosbox_run.h"
#include "tunes/dos/speaker_tones.h"
#include "tunes/dos/test_blocks.h"
#include "tunes/tune_block.h"
#include "tunes/tune_render.h"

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

std::vector<NoteRecord> NotesOf(const TuneBlock& block) {
  std::vector<NoteRecord> notes;
  for (std::size_t i = 0; i < block.NoteCount; ++i) notes.push_back(block.Note(i));
  return notes;
}

double PitchOf(std::uint16_t divisor) { return 1193180.0 / divisor; }

std::uint16_t DivisorOf(double hz) { return static_cast<std::uint16_t>(1193180.0 / hz + 0.5); }

std::string Describe(const std::vector<SpeakerTone>& tones) {
  std::ostringstream text;
  for (const SpeakerTone& tone : tones) {
    text << "  " << tone.start_ms << " ms: " << tone.frequency_hz << " Hz for " << tone.length_ms
         << " ms\n";
  }
  return text.str();
}

// Where the tones heard disagree with the records, one line each; "" when they agree. Pitches
// must match within 2.5%, under half a semitone: DOSBox's mixer, keeping pace with the disk
// driver, runs a little sharp and now and then shifts a short tone by up to 2%. With `lengths`,
// every tone after the first must last its ToneLength and start its ToneLength plus PauseLength
// after the one before, to 3% and a half cycle, in a unit of 0.85 to 1.02 ms measured over those
// tones; and the first tone must carry the calibration besides its own length.
std::string Compare(const std::vector<SpeakerTone>& tones, const std::vector<NoteRecord>& notes,
                    bool lengths) {
  std::ostringstream out;
  if (tones.size() != notes.size()) {
    out << "heard " << tones.size() << " tones, expected " << notes.size() << ":\n"
        << Describe(tones);
    return out.str();
  }
  for (std::size_t i = 0; i < notes.size(); ++i) {
    const double pitch = PitchOf(notes[i].Divisor);
    if (std::abs(tones[i].frequency_hz - pitch) > 0.025 * pitch) {
      out << "tone " << i + 1 << ": " << tones[i].frequency_hz << " Hz, expected " << pitch << "\n";
    }
  }
  if (!lengths || notes.size() < 2) return out.str();

  double heard = 0;
  double units = 0;
  for (std::size_t i = 1; i < notes.size(); ++i) {
    heard += tones[i].length_ms;
    units += std::min<int>(notes[i].ToneLength, 1000);
  }
  const double unit = heard / units;
  if (unit < 0.85 || unit > 1.02) out << "a unit lasts " << unit << " ms\n";
  for (std::size_t i = 1; i < notes.size(); ++i) {
    const double half_cycle = 500.0 / tones[i].frequency_hz;
    const double tone = std::min<int>(notes[i].ToneLength, 1000) * unit;
    if (std::abs(tones[i].length_ms - tone) > 0.03 * tone + half_cycle) {
      out << "tone " << i + 1 << " lasts " << tones[i].length_ms << " ms, expected " << tone
          << "\n";
    }
    if (i + 1 < notes.size()) {
      const double period = tone + std::min<int>(notes[i].PauseLength, 1000) * unit;
      const double gap = tones[i + 1].start_ms - tones[i].start_ms;
      if (std::abs(gap - period) > 0.03 * period + 2 * half_cycle) {
        out << "tone " << i + 2 << " starts " << gap << " ms after tone " << i + 1 << ", expected "
            << period << "\n";
      }
    }
  }
  // One to two ticks, of which DOSBox may play the first half cycle at the old pitch.
  const double calibration = tones[0].length_ms - notes[0].ToneLength * unit;
  if (calibration < 20 || calibration > 125) {
    out << "the first tone carries " << calibration << " ms of calibration\n";
  }
  return out.str();
}

// The program left the tick vector as it found it and the speaker off.
void ExpectPcPutBack(const DosBoxOutcome& outcome) {
  ASSERT_EQ(outcome.state_before.size(), 11u) << outcome.state_before;
  EXPECT_EQ(outcome.state_after.substr(0, 9), outcome.state_before.substr(0, 9)) << "tick vector";
  EXPECT_EQ(outcome.state_after.substr(9), " 0") << "speaker bits";
}

// A cleared screen with the banner lines on rows 8 onwards and the cursor below them.
void ExpectBannerOnScreen(const DosBoxOutcome& outcome, const TuneBlock& block) {
  ASSERT_EQ(outcome.screen.size(), 25u);
  for (std::size_t row = 0; row < 25; ++row) {
    std::string expected(80, ' ');
    if (row >= 8 && row < 8u + block.BannerLineCount) {
      const auto line = block.banner.begin() + (row - 8) * kBannerLineSize;
      expected.assign(line, line + 80);
    }
    EXPECT_EQ(outcome.screen[row], expected) << "row " << row;
  }
  EXPECT_EQ(outcome.cursor_row, 8 + block.BannerLineCount);
  EXPECT_EQ(outcome.cursor_column, 0);
}

struct Heard {
  DosBoxOutcome outcome;
  std::string mismatch;  // Compare's verdict on the last run
};

// Runs the job and compares its sound with `notes`. When the machine is busy, DOSBox's mixer now
// and then squeezes or stretches a stretch of its sound to catch up with the audio device; the
// program's own timing does not change from run to run, so a run whose sound disagrees is tried
// again, three runs in all.
Heard RunAndListen(const DosBoxJob& job, const std::vector<NoteRecord>& notes, bool lengths) {
  Heard heard;
  for (int run = 0; run < 3; ++run) {
    heard.outcome = RunInDosBox(DosBoxPath(), job);
    if (!heard.outcome.error.empty()) return heard;
    heard.mismatch =
        Compare(ListSpeakerTones(heard.outcome.sound, heard.outcome.sample_rate), notes, lengths);
    if (heard.mismatch.empty()) break;
    std::cerr << "run " << run + 1 << " of " << job.program << " disagrees:\n"
              << heard.mismatch.substr(0, 2000);
  }
  return heard;
}

TEST(DosBoxTest, SongcShowsItsBannerAndPlaysToItsEnd) {
  REQUIRE_DOSBOX();
  const std::vector<std::uint8_t> image = TuneProgram("SONGC.EXE");
  if (image.empty()) GTEST_SKIP() << "the tune programs are not part of this build";
  const TuneBlock block = BlockOf(image);
  const Heard heard = RunAndListen({"SONGC.EXE", image, std::nullopt}, NotesOf(block), true);
  ASSERT_EQ(heard.outcome.error, "");
  EXPECT_EQ(heard.outcome.exit_status, 0);
  EXPECT_EQ(heard.mismatch, "");
  std::string banner;
  for (std::size_t line = 0; line < block.BannerLineCount; ++line) {
    banner.append(block.banner.begin() + line * kBannerLineSize,
                  block.banner.begin() + line * kBannerLineSize + 80);
  }
  EXPECT_EQ(heard.outcome.output, banner);
  ExpectPcPutBack(heard.outcome);
}

// SONGD on the screen this time: the banner stands on rows 8 to 15 of a cleared screen when the
// key cuts the tune.
TEST(DosBoxTest, AKeyOnStandardInputCutsTheTuneAfterTheFirstTone) {
  REQUIRE_DOSBOX();
  const std::vector<std::uint8_t> image = TuneProgram("SONGD.EXE");
  if (image.empty()) GTEST_SKIP() << "the tune programs are not part of this build";
  const TuneBlock block = BlockOf(image);
  struct Case {
    const char* name;
    std::string key;
    int status;
  };
  const Case cases[] = {
      {"space bar", " ", 32},
      {"a letter", "q", 113},
      {"an extended key's first byte", std::string(1, '\0'), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Heard heard = RunAndListen({"SONGD.EXE", image, c.key, false}, {block.Note(0)}, false);
    ASSERT_EQ(heard.outcome.error, "");
    EXPECT_EQ(heard.outcome.exit_status, c.status);
    EXPECT_EQ(heard.mismatch, "");
    ExpectBannerOnScreen(heard.outcome, block);
    ExpectPcPutBack(heard.outcome);
  }
}

// A tune of two short notes, 2000 Hz and 3000 Hz, played as the settings say.
TEST(DosBoxTest, PlaysAsManyPassesAsTheRepeatSettingsSay) {
  REQUIRE_DOSBOX();
  struct Case {
    const char* name;
    std::uint8_t repeat_flag;
    std::uint8_t repeat_count;
    std::size_t passes;
  };
  const Case cases[] = {
      {"three passes", 1, 3, 3},
      {"repeat count unused without the flag", 0, 3, 1},
      {"0 stands for 256 passes", 1, 0, 256},
  };
  const std::vector<NoteRecord> pass = {{DivisorOf(2000), 5, 3}, {DivisorOf(3000), 5, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestTune tune;
    tune.repeat_flag = c.repeat_flag;
    tune.repeat_count = c.repeat_count;
    tune.notes = pass;
    std::vector<NoteRecord> expected;
    for (std::size_t i = 0; i < c.passes; ++i) {
      expected.insert(expected.end(), pass.begin(), pass.end());
    }
    const Heard heard = RunAndListen({"REPEAT.EXE", ImageOf(tune), {}}, expected, false);
    ASSERT_EQ(heard.outcome.error, "");
    EXPECT_EQ(heard.outcome.exit_status, 0);
    EXPECT_EQ(heard.mismatch, "");
    EXPECT_EQ(heard.outcome.output, "") << "no banner asked for";
    ExpectPcPutBack(heard.outcome);
  }
}

// 11,000 records, 66,014 bytes of block: the walk goes on past the first 64 KiB of the data
// segment, the record at index 10883 straddling the boundary. Only marker records sound; the rest
// are cut off as soon as they start (no length, and a divisor DOSBox's speaker does not play).
TEST(DosBoxTest, WalksRecordsPastTheFirst64KiB) {
  REQUIRE_DOSBOX();
  constexpr std::size_t kNotes = 11000;
  const std::size_t markers[] = {0, 2500, 5000, 7500, 10000, 10882, 10883, 10884, kNotes - 1};
  const double pitches[] = {700, 1000, 1400, 2000};
  TestTune tune;
  tune.notes.assign(kNotes, NoteRecord{1, 0, 0});
  std::vector<NoteRecord> expected;
  for (std::size_t i = 0; i < std::size(markers); ++i) {
    tune.notes[markers[i]] = {DivisorOf(pitches[i % 4]), 40, 20};
    expected.push_back(tune.notes[markers[i]]);
  }
  const std::vector<std::uint8_t> image = ImageOf(tune);
  ASSERT_GT(image.size() - kDosBlockOffset, 65536u);
  const Heard heard = RunAndListen({"LONG.EXE", image, {}}, expected, false);
  ASSERT_EQ(heard.outcome.error, "");
  EXPECT_EQ(heard.outcome.exit_status, 0);
  EXPECT_EQ(heard.mismatch, "");
  ExpectPcPutBack(heard.outcome);
}

// The native player, rendered without pacing, and the DOS player in DOSBox play one sequence of
// pitches, each that of its record.
TEST(DosBoxTest, PlaysThePitchesTheNativePlayerRenders) {
  REQUIRE_DOSBOX();
  const std::vector<std::uint8_t> image = TuneProgram("SONGD.EXE");
  if (image.empty()) GTEST_SKIP() << "the tune programs are not part of this build";
  const TuneBlock block = BlockOf(image);
  const std::vector<NoteRecord> notes = NotesOf(block);
  constexpr int kRate = 32000;
  const std::vector<SpeakerTone> native = ListSpeakerTones(RenderTune(block, kRate), kRate);
  EXPECT_EQ(Compare(native, notes, false), "") << "native";
  const Heard heard = RunAndListen({"SONGD.EXE", image, std::nullopt}, notes, false);
  ASSERT_EQ(heard.outcome.error, "");
  EXPECT_EQ(heard.outcome.exit_status, 0);
  EXPECT_EQ(heard.mismatch, "") << "DOSBox";
  const std::vector<SpeakerTone> dos =
      ListSpeakerTones(heard.outcome.sound, heard.outcome.sample_rate);
  ASSERT_EQ(dos.size(), native.size());
  for (std::size_t i = 0; i < dos.size(); ++i) {
    EXPECT_NEAR(dos[i].frequency_hz, native[i].frequency_hz, 0.025 * native[i].frequency_hz)
        << "tone " << i + 1;
  }
}

}  // namespace
}  // namespace brellix
