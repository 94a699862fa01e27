/*
 * Finds a tune block inside arbitrary bytes and turns a parsed block into a text report. Locating
 * returns a view into the caller's buffer, so that buffer must outlive the result. The report
 * walks the note records once, gathering counts for the pitch and length lines and a running sum
 * for the playing time.
 */
#include "tools/tune_info.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <string_view>

#include "platform/cp437.h"
#include "tunes/tune_compiler.h"
#include "tunes/tune_program.h"

namespace brellix {
namespace {

constexpr int kLengthCap = 1000;
// Calibration takes one to two ticks of 65536 / 1193180 s, inside the first tone.
constexpr double kTickSeconds = 65536.0 / 1193180.0;

// The map is ordered, so lengths come out ascending: tones of 100, 100 and 1200 give "100 x2, 1200
// x1 (plays as 1000)".
std::string CountedLengths(const std::map<int, int>& counts) {
  std::string text;
  for (auto [length, count] : counts) {
    if (!text.empty()) text += ", ";
    text += std::to_string(length) + " x" + std::to_string(count);
    if (length > kLengthCap) text += " (plays as 1000)";
  }
  return text;
}

}  // namespace

std::optional<LocatedBlock> LocateTuneBlock(std::span<const std::uint8_t> file) {
  if (auto block = FindTuneBlock(file)) {
    // A trailer that claims more bytes than the block holds names the block, not the extra.
    if (auto parsed = ParseTuneBlock(*block)) {
      return LocatedBlock{parsed->bytes, static_cast<std::size_t>(block->data() - file.data()),
                          true};
    }
  }
  auto at = file.begin();
  // A tag alone proves nothing, since the same bytes can occur by chance. Each match must also
  // parse as a whole block, and a failed one moves the search on by a single byte so that a later
  // tag is still tried.
  while ((at = std::search(at, file.end(), kTuneBlockTag.begin(), kTuneBlockTag.end())) !=
         file.end()) {
    auto offset = static_cast<std::size_t>(at - file.begin());
    if (auto parsed = ParseTuneBlock(file.subspan(offset))) {
      return LocatedBlock{parsed->bytes, offset, false};
    }
    ++at;
  }
  return std::nullopt;
}

// Tries the 128 notes in turn and needs an exact match: 2712 gives "2712 (A4)", while 2713 would
// give the bare number unless another note has it.
std::string DivisorText(std::uint16_t divisor) {
  for (int n = 0; n < 128; ++n) {
    if (DivisorForNote(n) == divisor) return std::to_string(divisor) + " (" + NoteName(n) + ")";
  }
  return std::to_string(divisor);
}

std::string DescribeTune(const TuneBlock& block) {
  std::string out;
  auto line = [&](const std::string& text) { out += text + "\n"; };
  line("BannerFlag   " + std::to_string(block.BannerFlag));
  line("BannerLines  " + std::to_string(block.BannerLineCount) +
       (block.BannerFlag == 1 ? "" : " (not stored: no banner is shown)"));
  line("AbortFlag    " + std::to_string(block.AbortFlag));
  line("RepeatFlag   " + std::to_string(block.RepeatFlag));
  line("RepeatCount  " + std::to_string(block.RepeatCount));
  for (std::size_t at = 0; at < block.banner.size(); at += kBannerLineSize) {
    std::string shown = "  | ";
    // A '$' ends the row early. The index is bounded by the row, not by the banner, so the banner
    // must hold whole rows of kBannerLineSize.
    for (std::size_t i = at; i < at + kBannerLineSize && block.banner[i] != '$'; ++i) {
      shown += Cp437Glyph(block.banner[i]);
    }
    line(shown);
  }

  std::map<int, int> divisors, tones, pauses;
  long long units = 0;
  for (std::size_t i = 0; i < block.NoteCount; ++i) {
    NoteRecord r = block.Note(i);
    ++divisors[r.Divisor];
    ++tones[r.ToneLength];
    ++pauses[r.PauseLength];
    // The cap applies to tone and pause separately: a tone of 1200 with a pause of 0 adds 1000
    // units.
    units += std::min<int>(r.ToneLength, kLengthCap) + std::min<int>(r.PauseLength, kLengthCap);
  }
  line("records      " + std::to_string(block.NoteCount));
  if (!divisors.empty()) {
    // The highest pitch has the smallest divisor.
    line("pitches      " + std::to_string(divisors.size()) + " different divisors, from " +
         DivisorText(static_cast<std::uint16_t>(divisors.begin()->first)) + " to " +
         DivisorText(static_cast<std::uint16_t>(divisors.rbegin()->first)));
  }
  line("tones        " + CountedLengths(tones));
  line("pauses       " + CountedLengths(pauses));
  // With RepeatFlag set, a RepeatCount of 0 means 256 passes, not none.
  int passes = block.RepeatFlag == 0 ? 1 : (block.RepeatCount == 0 ? 256 : block.RepeatCount);
  long long total = units * passes;
  char time[160];
  // One unit counts as a millisecond, and calibration is taken at its midpoint of 1.5 ticks, about
  // 82 ms. 2480 units give 2.48 + 0.08, shown as 2.6 s, with a calibration range of 55 to 110 ms.
  std::snprintf(time, sizeof time,
                "playing time about %.1f s: %lld units%s, plus %.0f to %.0f ms of calibration",
                total / 1000.0 + 1.5 * kTickSeconds, total,
                passes == 1 ? "" : (" in " + std::to_string(passes) + " passes").c_str(),
                kTickSeconds * 1000, 2 * kTickSeconds * 1000);
  line(time);
  return out;
}

}  // namespace brellix
