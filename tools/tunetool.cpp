/*
 * Runs a tune command line: report on a tune, render it to a WAV, or build a tune program from
 * source. RunTuneTool picks the command by argument count and first word, then hands over to Info,
 * Render or Build. Each reads whole files into memory, stops at the first failure with one message
 * on `err` and status 1, and reports on `out` only once its work has succeeded. Render and Build
 * put together the complete output in memory before WriteFileAtomically is called, so an earlier
 * failure leaves the output path untouched.
 */
#include "tools/tunetool.h"

#include <filesystem>
#include <optional>
#include <vector>

#include "platform/byte_file.h"
#include "tools/tune_info.h"
#include "tools/wav_file.h"
#include "tunes/dos/dos_image.h"
#include "tunes/tune_compiler.h"
#include "tunes/tune_player_mark.h"
#include "tunes/tune_program.h"
#include "tunes/tune_render.h"

namespace brellix {
namespace {

// Rendering, the WAV header and the length reported by Render must all use this one rate, or pitch
// and times would disagree.
constexpr int kWavRate = 44100;

constexpr const char* kUsage =
    "usage: tunetool info FILE\n"
    "       tunetool render FILE OUT.wav\n"
    "       tunetool build SOURCE OUT [--player PLAYER]\n"
    "       tunetool -h | --help | -V | --version\n";

// The contents move into the caller's `bytes` before the search, because the located span points
// into that buffer and must not dangle on return. Keep `bytes` alive and unchanged while using the
// block.
std::optional<TuneBlock> ReadTune(const std::string& path, std::vector<std::uint8_t>& bytes,
                                  std::ostream& err) {
  std::string error;
  auto file = ReadWholeFile(path, error);
  if (!file) {
    err << "tunetool: " << error << "\n";
    return std::nullopt;
  }
  bytes = std::move(*file);
  auto located = LocateTuneBlock(bytes);
  if (!located) {
    err << "tunetool: " << path << " holds no whole tune block\n";
    return std::nullopt;
  }
  return ParseTuneBlock(located->bytes);
}

int Info(const std::string& path, std::ostream& out, std::ostream& err) {
  std::string error;
  auto file = ReadWholeFile(path, error);
  if (!file) {
    err << "tunetool: " << error << "\n";
    return 1;
  }
  auto located = LocateTuneBlock(*file);
  if (!located) {
    err << "tunetool: " << path << " holds no whole tune block\n";
    return 1;
  }
  // The parse result is dereferenced unchecked, relying on LocateTuneBlock to return only whole
  // blocks.
  out << path << ": tune block of " << located->bytes.size() << " bytes "
      << (located->by_trailer ? "appended to a tune player"
                              : "at offset " + std::to_string(located->offset))
      << "\n"
      << DescribeTune(*ParseTuneBlock(located->bytes));
  return 0;
}

int Build(const std::string& source_path, const std::string& out_path,
          const std::string& player_path, std::ostream& out, std::ostream& err) {
  std::string error;
  auto source = ReadWholeFile(source_path, error);
  if (!source) {
    err << "tunetool: " << error << "\n";
    return 1;
  }
  // Compiling comes before the player is read, so a fault in the source is reported even when the
  // player is missing too.
  TuneCompileResult tune = CompileTune(std::string(source->begin(), source->end()));
  if (!tune.ok()) {
    err << source_path << ": " << tune.error << "\n";
    return 1;
  }
  auto player = ReadWholeFile(player_path, error);
  if (!player) {
    err << "tunetool: the tune player: " << error << "\n";
    return 1;
  }
  // A DOS tune program as the player gives a DOS tune program of the new tune, its own dropped.
  // Any other file must be the tune player or a tune program joined from it: a program made on
  // anything else could not play its tune.
  const auto dos_player = DosImagePlayer(*player);
  // Either test is enough to accept the player. IsElfFile only chooses the wording of the refusal.
  if (!dos_player && !IsTunePlayer(*player)) {
    err << "tunetool: " << player_path << ": not a tune player ("
        << (IsElfFile(*player) ? "a program, but not tuneplayer nor a tune program made from it"
                               : "neither tuneplayer, a tune program nor a DOS tune program")
        << "); give --player the tuneplayer of the door's tools or a tune program such as "
           "SONGA.EXE\n";
    return 1;
  }
  std::vector<std::uint8_t> program;
  if (dos_player) {
    DosImage image = BuildDosImage(*dos_player, tune.block);
    if (!image.error.empty()) {
      err << "tunetool: " << player_path << ": " << image.error << "\n";
      return 1;
    }
    program = std::move(image.bytes);
  } else {
    program = JoinTuneProgram(*player, tune.block);
  }
  // From here `error` holds the write's result, where empty means success.
  error = WriteFileAtomically(out_path, program, true);
  if (!error.empty()) {
    err << "tunetool: " << error << "\n";
    return 1;
  }
  // The byte count is that of the whole program, player included.
  out << out_path << ": " << ParseTuneBlock(tune.block)->NoteCount << " notes, " << program.size()
      << " bytes\n";
  return 0;
}

int Render(const std::string& path, const std::string& wav_path, std::ostream& out,
           std::ostream& err) {
  std::vector<std::uint8_t> bytes;
  auto block = ReadTune(path, bytes, err);
  if (!block) return 1;
  std::vector<std::int16_t> samples = RenderTune(*block, kWavRate);
  std::vector<std::uint8_t> wav = MakeWav(samples, kWavRate);
  std::string error = WriteFileAtomically(wav_path, wav, false);
  if (!error.empty()) {
    err << "tunetool: " << error << "\n";
    return 1;
  }
  // Multiplying before dividing keeps the milliseconds: 66150 samples give 66150000 / 44100 = 1500
  // ms, while dividing first would give 1000. Any fraction of a millisecond is dropped.
  out << wav_path << ": " << samples.size() * 1000 / kWavRate << " ms at " << kWavRate << " Hz\n";
  return 0;
}

}  // namespace

int RunTuneTool(std::span<const std::string> args, const std::string& self_path, std::ostream& out,
                std::ostream& err) {
  // This must come first, since the tests below read args[0].
  if (args.empty()) {
    err << kUsage;
    return 2;
  }
  if (args.size() == 1 && (args[0] == "--version" || args[0] == "-V")) {
    out << "tunetool (Brellix) 2.00\n";
    return 0;
  }
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    out << kUsage;
    return 0;
  }
  if (args.size() == 2 && args[0] == "info") return Info(args[1], out, err);
  if (args.size() == 3 && args[0] == "render") return Render(args[1], args[2], out, err);
  // The count is tested before args[3] is read. Four arguments, as when `--player` lacks its
  // value, fall through to the usage error.
  if (args[0] == "build" && (args.size() == 3 || (args.size() == 5 && args[3] == "--player"))) {
    // A self_path of /opt/bin/tunetool gives /opt/bin/tuneplayer; a bare `tunetool` has no parent,
    // so the player is sought in the current directory.
    std::string player =
        args.size() == 5 ? args[4]
                         : (std::filesystem::path(self_path).parent_path() / "tuneplayer").string();
    return Build(args[1], args[2], player, out, err);
  }
  err << kUsage;
  return 2;
}

}  // namespace brellix
