// The mark that tells a native tune player from any other file: an ELF note (name "Brellix",
// type kTunePlayerNoteType, 4 bytes "TPLY") that only the tune player's own executable holds
// (tune_player_mark_note.cpp, linked into tuneplayer alone), and so every tune program joined
// from it. tunetool refuses to build on a player without it, so a tune program is never made of
// a file that cannot play it.
//
// IsTunePlayer is true for an ELF file holding the note at a 4-byte boundary; it reads only
// `file` and never runs it. The checker compares field by field, so a program that merely
// checks for the mark (tunetool) does not carry it.
#pragma once

#include <cstdint>
#include <span>

namespace brellix {

inline constexpr std::uint32_t kTunePlayerNoteType = 0x54504c59;  // "TPLY" read as a number

// True when `file` is an ELF executable that holds the tune player's note.
bool IsTunePlayer(std::span<const std::uint8_t> file);

// True when `file` starts as an ELF file does: a program, but maybe not a tune player.
bool IsElfFile(std::span<const std::uint8_t> file);

}  // namespace brellix
