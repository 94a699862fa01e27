/*
 * Finds, adds and replaces the tune block at the end of a player executable, working back from the
 * trailer. FindTuneBlock returns a view into the caller's bytes, which must outlive it.
 * JoinTuneProgram asks it first, so joining again replaces the block instead of stacking a second
 * one.
 */
#include "tunes/tune_program.h"

#include <algorithm>
#include <string_view>

namespace brellix {
namespace {

constexpr std::string_view kMark = "BRLXTUNE";

}  // namespace

std::optional<std::span<const std::uint8_t>> FindTuneBlock(std::span<const std::uint8_t> file) {
  if (file.size() < kTuneTrailerSize) return std::nullopt;
  auto trailer = file.last(kTuneTrailerSize);
  if (!std::equal(kMark.begin(), kMark.end(), trailer.begin() + 8)) return std::nullopt;
  std::size_t length =
      trailer[0] | trailer[1] << 8 | trailer[2] << 16 | static_cast<std::size_t>(trailer[3]) << 24;
  // Subtracting is sound because the size was checked above; a length of 0 passes and gives an
  // empty block.
  if (length > file.size() - kTuneTrailerSize) return std::nullopt;
  return file.subspan(file.size() - kTuneTrailerSize - length, length);
}

std::vector<std::uint8_t> JoinTuneProgram(std::span<const std::uint8_t> player,
                                          std::span<const std::uint8_t> block) {
  if (auto old_block = FindTuneBlock(player)) {
    player = player.first(player.size() - kTuneTrailerSize - old_block->size());
  }
  std::vector<std::uint8_t> file(player.begin(), player.end());
  file.insert(file.end(), block.begin(), block.end());
  auto length = static_cast<std::uint32_t>(block.size());
  // Lowest byte first: a length of 300 is written as 2C 01 00 00.
  for (int shift = 0; shift < 32; shift += 8) file.push_back((length >> shift) & 0xFF);
  file.insert(file.end(), 4, 0);
  file.insert(file.end(), kMark.begin(), kMark.end());
  return file;
}

}  // namespace brellix
