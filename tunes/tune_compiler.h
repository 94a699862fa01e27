// The tune compiler: a tune source (the text format of tunes/TUNE_FORMAT.md) to tune block bytes.
//
// CompileTune reads the whole source and returns either the complete block (tag, settings,
// banner lines, note records) or one error naming the source line at fault ("line 12: unknown
// note "H4""); it never returns a partial block. The error is plain printable ASCII: a byte of the
// source it quotes that is not is written \xHH, so showing it cannot act on a terminal. The banner
// box is drawn here from its geometry and texts, so every banner line comes out exactly 80
// characters and "$".
//
// DivisorForNote turns a note number (A4 = 69, middle C = 60) into the timer divisor of its
// equal-tempered pitch: round(1193180 / (440 * 2^((n - 69) / 12))). ParseNoteName reads a note
// name such as "C4", "D#5" or "Bb3" into its number.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brellix {

struct TuneCompileResult {
  std::vector<std::uint8_t> block;  // empty when error is set
  std::string error;                // "line N: what is wrong"; empty on success
  bool ok() const { return error.empty(); }
};

TuneCompileResult CompileTune(std::string_view source);

// The divisor of note number `n`, or nullopt when it falls outside 1 to 65535.
std::optional<std::uint16_t> DivisorForNote(int n);

// The note number of a name: letter A-G (either case), optional "#" or "b", octave 0-9.
std::optional<int> ParseNoteName(std::string_view name);

// "C4", "D#5" ...: the name of note number `n`, sharps for black keys.
std::string NoteName(int n);

}  // namespace brellix
