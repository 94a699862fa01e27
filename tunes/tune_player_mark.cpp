/*
 * Recognises a tune player by scanning the raw bytes of an ELF file for its note, without parsing
 * any headers.
 */
#include "tunes/tune_player_mark.h"

#include <cstring>

namespace brellix {
namespace {

// Widening each byte before the shift keeps a high top byte out of an int's sign bit.
std::uint32_t Read32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace

bool IsElfFile(std::span<const std::uint8_t> file) {
  return file.size() >= 4 && file[0] == 0x7F && file[1] == 'E' && file[2] == 'L' && file[3] == 'F';
}

bool IsTunePlayer(std::span<const std::uint8_t> file) {
  if (!IsElfFile(file)) return false;
  // The note: name size 8, description size 4, the type, "Brellix\0", "TPLY".
  constexpr std::size_t kNoteSize = 12 + 8 + 4;
  // The bound keeps all 24 bytes inside the file; a shorter file skips the loop.
  for (std::size_t at = 0; at + kNoteSize <= file.size(); at += 4) {
    const std::uint8_t* p = file.data() + at;
    if (Read32(p) != 8 || Read32(p + 4) != 4 || Read32(p + 8) != kTunePlayerNoteType) continue;
    if (std::memcmp(p + 12, "Brellix", 8) != 0) continue;
    if (Read32(p + 20) == kTunePlayerNoteType) return true;
  }
  return false;
}

}  // namespace brellix
