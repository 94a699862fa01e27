// What a tune holds: finding a tune block in any file and describing it for a SysOp.
//
// LocateTuneBlock finds the block of a native tune program through its trailer; failing that,
// the first "PPINFO*" tag from which a whole block can be read (a bare .blk file, a DOS image,
// any file that carries one). The bytes it gives are exactly the block, however many more a
// trailer claims. It returns nullopt when the file holds no whole block.
//
// DescribeTune gives the settings and figures of a block as text lines: the settings, the
// banner (drawn in the PC's characters as UTF-8, so no byte of it can act on a terminal),
// records, distinct divisors with the highest and lowest pitch, tone and pause lengths with how
// often each occurs, and the playing time: tone and pause lengths after the cap of 1000, times
// the passes, plus the calibration of the first tone.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "tunes/tune_block.h"

namespace brellix {

struct LocatedBlock {
  std::span<const std::uint8_t> bytes;
  std::size_t offset = 0;  // where the block starts in the file
  bool by_trailer = false;
};

std::optional<LocatedBlock> LocateTuneBlock(std::span<const std::uint8_t> file);

std::string DescribeTune(const TuneBlock& block);

// "302 (B7)" for a divisor that is an equal-tempered note's, else just the number.
std::string DivisorText(std::uint16_t divisor);

}  // namespace brellix
