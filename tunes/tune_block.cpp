/*
 * Turns raw bytes into a TuneBlock by checking the tag, decoding the header at fixed offsets, and
 * slicing the caller's bytes into banner and notes, so those bytes must outlive the result.
 */
#include "tunes/tune_block.h"

#include <algorithm>

namespace brellix {

std::optional<TuneBlock> ParseTuneBlock(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kTuneBlockHeaderSize ||
      !std::equal(kTuneBlockTag.begin(), kTuneBlockTag.end(), bytes.begin())) {
    return std::nullopt;
  }
  TuneBlock block;
  block.BannerFlag = bytes[7];
  block.BannerLineCount = bytes[8];
  block.AbortFlag = bytes[9];
  block.RepeatFlag = bytes[10];
  block.RepeatCount = bytes[11];
  block.NoteCount = static_cast<std::uint16_t>(bytes[12] | bytes[13] << 8);
  std::size_t banner_size = block.BannerFlag == 1 ? block.BannerLineCount * kBannerLineSize : 0;
  std::size_t notes_size = std::size_t{block.NoteCount} * kNoteRecordSize;
  // Two banner lines and two notes need 14 + 162 + 12 = 188 bytes. This check must come before the
  // slicing, since subspan requires its range to lie inside the span.
  std::size_t total = kTuneBlockHeaderSize + banner_size + notes_size;
  if (bytes.size() < total) return std::nullopt;
  block.banner = bytes.subspan(kTuneBlockHeaderSize, banner_size);
  block.notes = bytes.subspan(kTuneBlockHeaderSize + banner_size, notes_size);
  block.bytes = bytes.first(total);
  return block;
}

}  // namespace brellix
