// tunetool build on a real DOS tune program, played on an emulated PC: the program it makes
// plays the new tune's notes, not the old program's.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tools/tunetool.h"
#include "tunes/dos/dosbox_run.h"
#include "tunes/dos/speaker_tones.h"
#include "tunes/tune_block.h"
#include "tunes/tune_compiler.h"

namespace brellix {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Where the tones heard differ from the block's notes (their number, a pitch more than 2.5%
// off); "" when they agree.
std::string Disagreement(const std::vector<SpeakerTone>& tones, const TuneBlock& block) {
  if (tones.size() != block.NoteCount) {
    return "heard " + std::to_string(tones.size()) + " tones, expected " +
           std::to_string(block.NoteCount);
  }
  std::string out;
  for (std::size_t i = 0; i < tones.size(); ++i) {
    const double wanted = 1193180.0 / block.Note(i).Divisor;
    if (std::abs(tones[i].frequency_hz - wanted) > 0.025 * wanted) {
      out += "tone " + std::to_string(i + 1) + " at " + std::to_string(tones[i].frequency_hz) +
             " Hz; ";
    }
  }
  return out;
}

// Four notes far from SONGA's opening, each long enough for DOSBox's sound to show it.
constexpr const char* kMine = "length 200 50\nC6 G5 E5 C5\n";

TEST(TuneToolOnDos, ATuneBuiltOnSongaPlaysTheNewNotesInDosBox) {
  if (DosBoxPath().empty()) GTEST_SKIP() << "dosbox is not installed";
  const fs::path dir = fs::path(::testing::TempDir()) / "tunetool-dos";
  fs::create_directories(dir);
  std::ofstream(dir / "mine.tune") << kMine;
  std::ostringstream out, err;
  const std::vector<std::string> args = {"build", (dir / "mine.tune").string(),
                                         (dir / "MINE.EXE").string(), "--player",
                                         std::string(BRELLIX_DOS_PROGRAM_DIR) + "/SONGA.EXE"};
  ASSERT_EQ(RunTuneTool(args, "", out, err), 0) << err.str();

  const TuneCompileResult mine = CompileTune(kMine);
  const TuneBlock block = *ParseTuneBlock(mine.block);
  // On a busy machine DOSBox's mixer now and then squeezes or stretches a stretch of its sound to
  // keep pace with the audio device (another number of tones, a pitch a few per cent off); the
  // program's own timing does not change from run to run, so a run that disagrees is tried
  // again, three runs in all, and the last one must agree.
  DosBoxOutcome heard;
  std::vector<SpeakerTone> tones;
  std::string disagreement;
  for (int run = 0; run < 3; ++run) {
    heard = RunInDosBox(DosBoxPath(), {"MINE.EXE", ReadBytes(dir / "MINE.EXE"), std::nullopt});
    if (!heard.error.empty()) break;
    tones = ListSpeakerTones(heard.sound, heard.sample_rate);
    disagreement = Disagreement(tones, block);
    if (disagreement.empty()) break;
    std::cerr << "run " << run + 1 << " disagrees: " << disagreement << "\n";
  }
  fs::remove_all(dir);
  ASSERT_EQ(heard.error, "");
  EXPECT_EQ(heard.exit_status, 0);
  ASSERT_EQ(tones.size(), block.NoteCount);
  for (std::size_t i = 0; i < tones.size(); ++i) {
    const double wanted = 1193180.0 / block.Note(i).Divisor;
    EXPECT_NEAR(tones[i].frequency_hz, wanted, 0.025 * wanted) << "tone " << i + 1;
  }
}

}  // namespace
}  // namespace brellix
