// The tune data block every tune program carries, read in place.
//
// Layout, little-endian, nothing between the fields: the 7-byte tag "PPINFO*"; BannerFlag,
// BannerLineCount, AbortFlag, RepeatFlag, RepeatCount (8-bit each); NoteCount (16-bit); when
// BannerFlag is 1, BannerLineCount lines of 81 bytes (80 characters and "$"); then NoteCount
// note records of three 16-bit words: Divisor, ToneLength, PauseLength.
//
// TuneBlock is a view: it copies nothing and never owns the bytes. ParseTuneBlock checks only
// that the bytes hold the tag and every byte the header says follows; it returns nullopt
// otherwise. Blocks larger than 64 KiB are handled like any other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace brellix {

inline constexpr std::string_view kTuneBlockTag = "PPINFO*";
inline constexpr std::size_t kTuneBlockHeaderSize = 14;  // tag, five settings, NoteCount
inline constexpr std::size_t kBannerLineSize = 81;       // 80 characters and "$"
inline constexpr std::size_t kNoteRecordSize = 6;

struct NoteRecord {
  std::uint16_t Divisor = 0;
  std::uint16_t ToneLength = 0;
  std::uint16_t PauseLength = 0;
};

struct TuneBlock {
  std::uint8_t BannerFlag = 0;
  std::uint8_t BannerLineCount = 0;
  std::uint8_t AbortFlag = 0;
  std::uint8_t RepeatFlag = 0;
  std::uint8_t RepeatCount = 0;
  std::uint16_t NoteCount = 0;
  // The BannerLineCount * 81 banner bytes (empty unless BannerFlag is 1).
  std::span<const std::uint8_t> banner;
  // The NoteCount * 6 bytes of note records, in playing order.
  std::span<const std::uint8_t> notes;
  // The whole block, tag included.
  std::span<const std::uint8_t> bytes;

  // Record `index` (0-based), decoded from the bytes in place.
  NoteRecord Note(std::size_t index) const {
    const std::uint8_t* p = notes.data() + index * kNoteRecordSize;
    return {static_cast<std::uint16_t>(p[0] | p[1] << 8),
            static_cast<std::uint16_t>(p[2] | p[3] << 8),
            static_cast<std::uint16_t>(p[4] | p[5] << 8)};
  }
};

// Reads the block that starts at the first byte of `bytes`; bytes after its last record are
// ignored.
std::optional<TuneBlock> ParseTuneBlock(std::span<const std::uint8_t> bytes);

}  // namespace brellix
