/*
 * Assembles two kinds of "MZ" executable in memory and takes the player out of the first kind
 * again. Both builders check their input before they allocate, then write into a zeroed buffer of
 * the final size at fixed offsets, so whatever they leave alone is zero in the file. A refusal
 * returns an error text and no bytes. The span from DosImagePlayer has the size BuildDosImage
 * demands of a player.
 */
#include "tunes/dos/dos_image.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "tunes/tune_block.h"

namespace brellix {
namespace {

constexpr std::uint16_t kHeaderParagraphs = kDosHeaderSize / 16;
constexpr std::uint16_t kRelocationTableOffset = 0x001C;  // straight after the fixed fields
constexpr std::uint16_t kEntryOffset = kDosLeadInSize;    // CS:IP = 0000:0010
constexpr std::uint16_t kStackPointer = 0x00D8;           // top of the 200-byte stack
constexpr std::string_view kDataTag = "DATA";

// Low byte first, as the header fields require; `out` must already hold at + 2 bytes.
void PutWord(std::vector<std::uint8_t>& out, std::size_t at, std::uint16_t value) {
  out[at] = static_cast<std::uint8_t>(value & 0xFF);
  out[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

}  // namespace

DosImage BuildDosImage(std::span<const std::uint8_t> player, std::span<const std::uint8_t> block) {
  if (player.size() != kDosPlayerSize) {
    return {{},
            "the player is " + std::to_string(player.size()) + " bytes, not " +
                std::to_string(kDosPlayerSize)};
  }
  std::optional<TuneBlock> tune = ParseTuneBlock(block);
  if (!tune) return {{}, "the bytes do not hold a whole tune block"};
  if (tune->bytes.size() != block.size()) {
    return {{},
            "the tune block is followed by " + std::to_string(block.size() - tune->bytes.size()) +
                " bytes after its last note record"};
  }
  const std::size_t size = kDosBlockOffset + block.size();
  // Rounds up: 1,819 bytes make 4 pages, with 283 bytes in the last. The count has to fit the
  // 16-bit field it is cast to below.
  const std::size_t pages = (size + 511) / 512;
  if (pages > 0xFFFF) return {{}, "the tune block is too large for a DOS program"};

  std::vector<std::uint8_t> out(size, 0);
  out[0] = 'M';
  out[1] = 'Z';
  PutWord(out, 0x02, static_cast<std::uint16_t>(size % 512));
  PutWord(out, 0x04, static_cast<std::uint16_t>(pages));
  PutWord(out, 0x06, 1);  // relocation count
  PutWord(out, 0x08, kHeaderParagraphs);
  PutWord(out, 0x0A, 0x0000);  // no memory needed beyond the image
  PutWord(out, 0x0C, 0xFFFF);  // but take what DOS offers, as usual
  PutWord(out, 0x0E, kDosDataParagraph);
  PutWord(out, 0x10, kStackPointer);
  PutWord(out, 0x12, 0x0000);  // checksum, unused
  PutWord(out, 0x14, kEntryOffset);
  PutWord(out, 0x16, 0x0000);
  PutWord(out, 0x18, kRelocationTableOffset);
  PutWord(out, 0x1A, 0x0000);  // overlay number
  // The one relocation entry, offset before segment. The loader adds its load segment to that
  // word, which turns the paragraph within the module into a real data segment.
  PutWord(out, kRelocationTableOffset, kDosRelocationOffset);
  PutWord(out, kRelocationTableOffset + 2, 0x0000);

  std::copy(player.begin(), player.end(), out.begin() + kDosPlayerOffset);
  std::copy(kDataTag.begin(), kDataTag.end(), out.begin() + kDosDataTagOffset);
  std::copy(block.begin(), block.end(), out.begin() + kDosBlockOffset);
  return {std::move(out), {}};
}

DosImage BuildProgramExe(std::span<const std::uint8_t> image, std::size_t reserve) {
  constexpr std::size_t kHeader = 32;
  constexpr std::size_t kSegment = 0x10000;
  constexpr std::size_t kPsp = 0x100;
  // The PSP fills the first 100h bytes of the segment, so a reserve of 16,384 allows an image of
  // at most 48,896 bytes.
  if (image.empty() || kPsp + image.size() + reserve > kSegment) {
    return {{},
            "the program is " + std::to_string(image.size()) +
                " bytes: too large for one segment with " + std::to_string(reserve) +
                " bytes of heap and stack"};
  }
  const std::size_t size = kHeader + image.size();
  const std::size_t module_paragraphs = (image.size() + 15) / 16;
  // Counted in paragraphs: a 100-byte image takes 7, which leaves 4096 - 16 - 7 = 4073.
  const std::size_t extra = kSegment / 16 - kPsp / 16 - module_paragraphs;
  std::vector<std::uint8_t> out(size, 0);
  out[0] = 'M';
  out[1] = 'Z';
  PutWord(out, 0x02, static_cast<std::uint16_t>(size % 512));
  PutWord(out, 0x04, static_cast<std::uint16_t>((size + 511) / 512));
  PutWord(out, 0x06, 0);  // no relocations
  PutWord(out, 0x08, kHeader / 16);
  PutWord(out, 0x0A, static_cast<std::uint16_t>(extra));  // the rest of the segment
  PutWord(out, 0x0C, static_cast<std::uint16_t>(extra));  // and no more: the rest is free
  // FFF0h acts as -10h in 16-bit arithmetic: a load segment of 0800h gives 07F0h, 16 paragraphs
  // lower.
  PutWord(out, 0x0E, 0xFFF0);                             // SS = PSP
  PutWord(out, 0x10, 0xFFFE);
  PutWord(out, 0x14, 0x0100);  // IP
  PutWord(out, 0x16, 0xFFF0);  // CS = PSP
  PutWord(out, 0x18, 0x001C);
  std::copy(image.begin(), image.end(), out.begin() + kHeader);
  return {std::move(out), {}};
}

std::optional<std::span<const std::uint8_t>> DosImagePlayer(std::span<const std::uint8_t> file) {
  constexpr std::string_view kDataTag = "DATA";
  // The size test must come first, since the tag comparison and the subspan below rely on it.
  // Whether a tune block follows is not checked.
  if (file.size() < kDosBlockOffset || file[0] != 'M' || file[1] != 'Z' ||
      !std::equal(kDataTag.begin(), kDataTag.end(), file.begin() + kDosDataTagOffset)) {
    return std::nullopt;
  }
  // A view into the caller's bytes, valid only as long as they are.
  return file.subspan(kDosPlayerOffset, kDosPlayerSize);
}

}  // namespace brellix
