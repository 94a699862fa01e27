// Small tune blocks for the tunes tests, built field by field (see tunes/tune_block.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tunes/tune_block.h"

namespace brellix::testing_blocks {

// Left at their defaults, the fields give a bare 14-byte header: no banner, no notes and AbortFlag
// 1.
struct BlockFields {
  std::uint8_t banner_flag = 0;
  std::uint8_t abort_flag = 1;
  std::uint8_t repeat_flag = 0;
  std::uint8_t repeat_count = 0;
  std::vector<NoteRecord> notes = {};
  std::vector<std::string> banner = {};  // each padded to 80 characters and given its "$"
};

inline std::vector<std::uint8_t> BuildBlock(const BlockFields& fields) {
  // Only flag 1 stores lines, the same condition ParseTuneBlock applies. The header still gets
  // banner.size(), so flag 2 with three texts writes a count of 3 and no line.
  const std::size_t lines = fields.banner_flag == 1 ? fields.banner.size() : 0;
  // The full size is set first because byte() below indexes without a check, so the writes must
  // add up to exactly this. One banner line and one note make 14 + 81 + 6 = 101 bytes.
  std::vector<std::uint8_t> bytes(kTuneBlockHeaderSize + kBannerLineSize * lines +
                                  kNoteRecordSize * fields.notes.size());
  std::size_t at = 0;
  const auto byte = [&](std::uint8_t value) { bytes[at++] = value; };
  const auto word = [&](std::uint16_t value) {
    byte(static_cast<std::uint8_t>(value & 0xFF));
    byte(static_cast<std::uint8_t>(value >> 8));
  };
  for (char c : kTuneBlockTag) byte(static_cast<std::uint8_t>(c));
  byte(fields.banner_flag);
  byte(static_cast<std::uint8_t>(fields.banner.size()));
  byte(fields.abort_flag);
  byte(fields.repeat_flag);
  byte(fields.repeat_count);
  word(static_cast<std::uint16_t>(fields.notes.size()));
  for (std::size_t i = 0; i < lines; ++i) {
    std::string line = fields.banner[i];
    // resize also cuts a longer text to 80, which holds each line to 81 bytes.
    line.resize(80, ' ');
    for (char c : line) byte(static_cast<std::uint8_t>(c));
    byte('$');
  }
  for (const NoteRecord& note : fields.notes) {
    word(note.Divisor);
    word(note.ToneLength);
    word(note.PauseLength);
  }
  return bytes;
}

}  // namespace brellix::testing_blocks
