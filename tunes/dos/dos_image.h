// The DOS program image of a tune program: executable header, player, data area, tune block.
//
// File layout, by offset:
//     0  512-byte "MZ" executable header (one relocation; entry point at the player's first byte)
//   512  16 zero bytes of lead-in
//   528  the player, exactly 412 bytes, the same in every image
//   940  "DATA", then the player's 200-byte stack (zero), then 7 zero work cells: UnitCount
//        (16-bit), RepeatCounter (8-bit), FirstNote (16-bit) and a reserved 16-bit cell
//  1151  the tune block, to the end of the file
// With an eight-line banner the file is 1,813 + 6 x NoteCount bytes long.
//
// Every header byte is the same in all images except the two size fields (bytes in the last
// 512-byte page, 0 for a full one; pages, a part page counting as one). The relocation points at
// the player's data-segment word, load-module offset 0011h; SS:SP is the player's own stack.
//
// BuildDosImage never trims or repairs its input: a player of the wrong size, bytes that do not
// hold a tune block, or bytes left over after the block's last note record give an error text
// and no image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace brellix {

inline constexpr std::size_t kDosHeaderSize = 512;
inline constexpr std::size_t kDosLeadInSize = 16;
inline constexpr std::size_t kDosPlayerSize = 412;
inline constexpr std::size_t kDosPlayerOffset = kDosHeaderSize + kDosLeadInSize;
inline constexpr std::size_t kDosDataTagOffset = kDosPlayerOffset + kDosPlayerSize;
inline constexpr std::size_t kDosStackOffset = kDosDataTagOffset + 4;
inline constexpr std::size_t kDosStackSize = 200;
inline constexpr std::size_t kDosWorkCellsOffset = kDosStackOffset + kDosStackSize;
inline constexpr std::size_t kDosWorkCellsSize = 7;
inline constexpr std::size_t kDosBlockOffset = kDosWorkCellsOffset + kDosWorkCellsSize;

// Load-module offset of the word the loader adds the program's segment to, and the paragraph
// (within the load module) the player takes as its data segment.
inline constexpr std::uint16_t kDosRelocationOffset = 0x0011;
inline constexpr std::uint16_t kDosDataParagraph = 0x001A;

// Where, within the player, the cells it shares with its tick hook lie (Calibrated,
// CalibrationRounds, SavedTickVector): zero in every image.
inline constexpr std::size_t kDosPlayerSharedCellsOffset = 405;
inline constexpr std::size_t kDosPlayerSharedCellsSize = 7;

struct DosImage {
  std::vector<std::uint8_t> bytes;  // the whole file; empty when `error` is set
  std::string error;
};

DosImage BuildDosImage(std::span<const std::uint8_t> player, std::span<const std::uint8_t> block);

// The player inside `file` when it is a DOS tune program laid out as above (the "MZ" header, the
// "DATA" tag after the player, the whole data area), so a new tune can be built on it in place of
// its own; nullopt for any other file.
std::optional<std::span<const std::uint8_t>> DosImagePlayer(std::span<const std::uint8_t> file);

// The small executable of a program built for one 64 KB segment at offset 100h (the door and
// the page switch programs): a 32-byte "MZ" header without relocations, then `image`. The
// loader's CS and SS are the PSP's segment (FFF0h paragraphs before the load module), IP is
// 100h, and the program asks for memory up to the end of its segment, so it runs exactly as
// the .COM file of the same bytes would, under an .EXE name. An image that leaves less than
// `reserve` bytes of its segment free (heap and stack) gives an error text.
DosImage BuildProgramExe(std::span<const std::uint8_t> image, std::size_t reserve);

}  // namespace brellix
