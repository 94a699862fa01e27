// The native tune program file: the player's own executable with one tune block appended.
//
// File layout: the player executable, the tune block, then a 16-byte trailer: the block's
// length (32-bit little-endian), 4 zero bytes, and the 8-byte mark "BRLXTUNE". Appending keeps
// the executable runnable; the player finds its block through the trailer of its own file.
// FindTuneBlock returns nullopt when the trailer is missing or does not fit the file.
// JoinTuneProgram takes a plain player or an existing tune program (whose block it drops).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace brellix {

inline constexpr std::size_t kTuneTrailerSize = 16;

// The block bytes inside a whole tune program file.
std::optional<std::span<const std::uint8_t>> FindTuneBlock(std::span<const std::uint8_t> file);

// A tune program made of `player` (its block, if it has one, removed) and `block`.
std::vector<std::uint8_t> JoinTuneProgram(std::span<const std::uint8_t> player,
                                          std::span<const std::uint8_t> block);

}  // namespace brellix
