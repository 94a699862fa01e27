/*
 * Checks the bytes of both image builders against the documented layout. ExpectLayout is the
 * shared core: it reads the header fields back through Word and compares them with the layout
 * constants, for images built from synthetic blocks and, where BRELLIX_HAVE_TUNE_PROGRAMS is
 * defined, for finished programs on disk. In both loops the fixed header bytes of the first image
 * become the reference for the later ones, so a header byte that varied with the tune would show.
 * The player comes from the file that BRELLIX_DOS_PLAYER names.
 */
#include "tunes/dos/dos_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tunes/dos/test_blocks.h"
#include "tunes/tune_block.h"

namespace brellix {
namespace {

// A file that cannot be opened comes back empty instead of failing here, so a size assertion has
// to come before the first index into the result.
std::vector<std::uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Little-endian: the bytes 1A 00 give 001Ah. The caller makes sure that at + 1 is in range.
std::uint16_t Word(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

std::vector<std::uint8_t> Player() { return ReadFile(BRELLIX_DOS_PLAYER); }

std::vector<std::string> EightLines() { return std::vector<std::string>(8, std::string(80, '=')); }

TestTune Tune(std::size_t note_count, std::vector<std::string> lines) {
  TestTune tune;
  // Must be read before the lines are moved away below. An empty list clears the flag, which gives
  // the case without a banner.
  tune.banner_flag = lines.empty() ? 0 : 1;
  tune.abort_flag = 1;
  tune.banner_lines = std::move(lines);
  for (std::size_t i = 0; i < note_count; ++i) {
    // The first value runs 1000, 1001 and so on, up to 11999 in the largest case, so neighbouring
    // records differ.
    tune.notes.push_back({static_cast<std::uint16_t>(1000 + i), 21, 1});
  }
  return tune;
}

// Everything but the two size fields at 02h-05h, which must follow from the file size.
std::vector<std::uint8_t> FixedHeaderBytes(const std::vector<std::uint8_t>& image) {
  std::vector<std::uint8_t> header(image.begin(), image.begin() + kDosHeaderSize);
  std::fill(header.begin() + 2, header.begin() + 6, 0);
  return header;
}

// Checks one image against the layout; `block` is the block it was built from.
void ExpectLayout(const std::vector<std::uint8_t>& image, const std::vector<std::uint8_t>& block,
                  const std::vector<std::uint8_t>& player) {
  // The ranges below reach up to kDosBlockOffset, so the size is settled first. A failed ASSERT
  // leaves only this helper; the calling test goes on after it.
  ASSERT_EQ(image.size(), kDosBlockOffset + block.size());
  const std::size_t size = image.size();
  EXPECT_EQ(image[0], 'M');
  EXPECT_EQ(image[1], 'Z');
  EXPECT_EQ(Word(image, 0x02), size % 512) << "bytes in the last page";
  EXPECT_EQ(Word(image, 0x04), (size + 511) / 512) << "pages, a part page counting";
  EXPECT_EQ(Word(image, 0x06), 1) << "one relocation";
  EXPECT_EQ(Word(image, 0x08) * 16u, kDosHeaderSize);
  // The relocation names the player's data-segment word, the immediate of its first
  // instruction (mov ax, imm16).
  const std::size_t table = Word(image, 0x18);
  // The whole four-byte entry must lie within the header before it is read.
  ASSERT_LT(table + 4, kDosHeaderSize);
  EXPECT_EQ(Word(image, table), kDosRelocationOffset);
  EXPECT_EQ(Word(image, table + 2), 0);
  // 512 + 17 - 1 = 528, the first byte of the player, so the relocated word is the two bytes after
  // this opcode.
  EXPECT_EQ(image[kDosHeaderSize + kDosRelocationOffset - 1], 0xB8);
  EXPECT_EQ(Word(image, kDosHeaderSize + kDosRelocationOffset), kDosDataParagraph);
  // Entry point: the player's first byte.
  EXPECT_EQ(Word(image, 0x16) * 16u + Word(image, 0x14), kDosLeadInSize);
  // The data paragraph puts "DATA" at 000Ch and SS:SP at the top of the stack, the work cells.
  EXPECT_EQ(kDosHeaderSize + kDosDataParagraph * 16u + 0x0C, kDosDataTagOffset);
  // 512 + 26 x 16 + 216 = 1,144. A push lowers SP first, so the first one lands in the last two
  // bytes of the stack area.
  EXPECT_EQ(kDosHeaderSize + Word(image, 0x0E) * 16u + Word(image, 0x10), kDosWorkCellsOffset);

  EXPECT_TRUE(std::all_of(image.begin() + kDosHeaderSize, image.begin() + kDosPlayerOffset,
                          [](std::uint8_t b) { return b == 0; }))
      << "lead-in";
  EXPECT_TRUE(std::equal(player.begin(), player.end(), image.begin() + kDosPlayerOffset));
  EXPECT_EQ(std::string(image.begin() + kDosDataTagOffset, image.begin() + kDosStackOffset),
            "DATA");
  EXPECT_TRUE(std::all_of(image.begin() + kDosStackOffset, image.begin() + kDosBlockOffset,
                          [](std::uint8_t b) { return b == 0; }))
      << "stack and work cells";
  EXPECT_TRUE(std::equal(block.begin(), block.end(), image.begin() + kDosBlockOffset));
}

// Looks at the player file alone, so that a wrong player can be told from a fault in the builder.
TEST(DosPlayerTest, Is412BytesWithItsDataWordAndZeroSharedCells) {
  const std::vector<std::uint8_t> player = Player();
  ASSERT_EQ(player.size(), kDosPlayerSize);
  EXPECT_EQ(player[0], 0xB8);  // mov ax, data paragraph: the relocated word follows
  EXPECT_EQ(Word(player, 1), kDosDataParagraph);
  // 405 + 7 = 412: the shared cells are the last bytes of the player.
  const auto cells = player.begin() + kDosPlayerSharedCellsOffset;
  EXPECT_TRUE(std::all_of(cells, cells + kDosPlayerSharedCellsSize, [](std::uint8_t b) {
    return b == 0;
  })) << "the cells shared with the tick hook";
}

TEST(DosImageTest, LaysOutEveryPieceAtItsOffset) {
  struct Case {
    const char* name;
    TestTune tune;
    std::size_t size;
  };
  // The sizes follow from 81 bytes for a banner line, even a short one: 1,151 + 14 + 8 x 81 =
  // 1,813 before the notes, and 1,151 + 14 + 81 + 219 x 6 = 2,560, exactly five pages. The
  // 11,000-note case gives 67,813 bytes, more than a 16-bit size could hold.
  const Case cases[] = {
      {"one note", Tune(1, EightLines()), 1813 + 6},
      {"SONGD's length", Tune(33, EightLines()), 2011},
      {"SONGC's length", Tune(47, EightLines()), 2095},
      {"SONGA's length", Tune(5439, EightLines()), 34447},
      {"larger than 64 KiB", Tune(11000, EightLines()), 1813 + 6 * 11000},
      {"no banner", Tune(3, {}), kDosBlockOffset + 14 + 18},
      // 2560 bytes: a file of whole pages has 0 bytes in its last page.
      {"whole pages", Tune(219, {"one line"}), 2560},
  };
  const std::vector<std::uint8_t> player = Player();
  ASSERT_EQ(player.size(), kDosPlayerSize);
  std::vector<std::uint8_t> first_header;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint8_t> block = MakeTuneBlock(c.tune);
    DosImage image = BuildDosImage(player, block);
    // A refused image has no bytes, so the test must stop here before the layout check indexes
    // into them.
    ASSERT_EQ(image.error, "");
    EXPECT_EQ(image.bytes.size(), c.size);
    ExpectLayout(image.bytes, block, player);
    if (first_header.empty()) first_header = FixedHeaderBytes(image.bytes);
    EXPECT_EQ(FixedHeaderBytes(image.bytes), first_header) << "header bytes beyond the sizes";
  }
}

// Each case departs from a good pair in one respect, so the text it expects shows which check
// refused it.
TEST(DosImageTest, RefusesInputItCannotJoinWhole) {
  const std::vector<std::uint8_t> player = Player();
  const std::vector<std::uint8_t> block = MakeTuneBlock(Tune(2, EightLines()));
  std::vector<std::uint8_t> short_player(player.begin(), player.end() - 1);
  std::vector<std::uint8_t> cut_block(block.begin(), block.end() - 1);
  std::vector<std::uint8_t> padded_block = block;
  // Even a single zero byte after the last record counts as left over.
  padded_block.push_back(0);
  std::vector<std::uint8_t> untagged_block = block;
  untagged_block[0] = 'X';
  struct Case {
    const char* name;
    // References, not copies: the vectors above must outlive the table.
    const std::vector<std::uint8_t>& player;
    const std::vector<std::uint8_t>& block;
    const char* error_part;
  };
  const Case cases[] = {
      {"short player", short_player, block, "411 bytes"},
      {"block cut short", player, cut_block, "whole tune block"},
      {"no tag", player, untagged_block, "whole tune block"},
      {"bytes after the block", player, padded_block, "1 bytes after"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DosImage image = BuildDosImage(c.player, c.block);
    EXPECT_NE(image.error.find(c.error_part), std::string::npos) << image.error;
    EXPECT_TRUE(image.bytes.empty());
  }
}

#ifdef BRELLIX_HAVE_TUNE_PROGRAMS
// Holds finished programs to the same layout as freshly built images, so the builder and the
// programs cannot drift apart unnoticed.
TEST(DosTuneProgramsTest, HaveTheirSizesAndShareHeaderAndPlayer) {
  struct Case {
    const char* name;
    std::size_t size;  // 0: follows from NoteCount alone
  };
  const Case cases[] = {
      {"SONGA.EXE", 34447}, {"SONGB.EXE", 0}, {"SONGC.EXE", 2095}, {"SONGD.EXE", 2011}};
  const std::vector<std::uint8_t> player = Player();
  std::vector<std::uint8_t> first_header;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint8_t> image =
        ReadFile(std::string(BRELLIX_DOS_PROGRAM_DIR) + "/" + c.name);
    ASSERT_GT(image.size(), kDosBlockOffset);
    // Cut from the image itself, so the block comparison in ExpectLayout cannot fail here. The
    // header, the player and the zero areas are what it tests.
    const std::vector<std::uint8_t> block(image.begin() + kDosBlockOffset, image.end());
    std::optional<TuneBlock> tune = ParseTuneBlock(block);
    ASSERT_TRUE(tune);
    // Holds only with an eight-line banner and nothing after the last note record.
    EXPECT_EQ(image.size(), 1813 + 6u * tune->NoteCount);
    if (c.size != 0) {
      EXPECT_EQ(image.size(), c.size);
    }
    ExpectLayout(image, block, player);
    if (first_header.empty()) first_header = FixedHeaderBytes(image);
    EXPECT_EQ(FixedHeaderBytes(image), first_header);
  }
}
#endif

// The small .EXE of a one-segment program loads exactly like the .COM of the same bytes: CS
// and SS are the PSP's segment, IP is 100h, no relocations, and DOS gives it its 64 KB.
TEST(DosProgramExeTest, WrapsTheImageForLoadingAtOffset100h) {
  // 1,000 bytes are 62.5 paragraphs, so this size also exercises the rounding up to 63.
  const std::vector<std::uint8_t> image(1000, 0x90);
  const DosImage exe = BuildProgramExe(image, 16384);
  ASSERT_EQ(exe.error, "");
  ASSERT_EQ(exe.bytes.size(), 32u + 1000u);
  auto word = [&](std::size_t at) { return exe.bytes[at] | (exe.bytes[at + 1] << 8); };
  EXPECT_EQ(exe.bytes[0], 'M');
  EXPECT_EQ(exe.bytes[1], 'Z');
  EXPECT_EQ(word(0x02), 8);  // 1032 bytes: 8 in the last page
  EXPECT_EQ(word(0x04), 3);  // 1032 bytes: three 512-byte pages
  EXPECT_EQ(word(0x06), 0);  // no relocations
  EXPECT_EQ(word(0x08), 2);  // a header of two paragraphs
  // 4096 paragraphs in all: 16 of PSP, 63 of image, the rest asked for.
  EXPECT_EQ(word(0x0A), 4096 - 16 - 63);
  EXPECT_EQ(word(0x0C), 4096 - 16 - 63);
  EXPECT_EQ(word(0x0E), 0xFFF0);
  EXPECT_EQ(word(0x14), 0x0100);
  EXPECT_EQ(word(0x16), 0xFFF0);
  EXPECT_TRUE(std::equal(image.begin(), image.end(), exe.bytes.begin() + 32));
}

// Pins the limit from both sides: 256 + 48,897 + 16,384 is one byte over 65,536 and is refused,
// while 48,896 fills the segment exactly and passes.
TEST(DosProgramExeTest, RefusesAnImageThatLeavesTooLittleRoom) {
  EXPECT_NE(BuildProgramExe(std::vector<std::uint8_t>(0x10000 - 0x100 - 16383, 0), 16384).error,
            "");
  EXPECT_EQ(BuildProgramExe(std::vector<std::uint8_t>(0x10000 - 0x100 - 16384, 0), 16384).error,
            "");
  // An empty image would fit, but is refused all the same.
  EXPECT_NE(BuildProgramExe({}, 16384).error, "");
}

}  // namespace
}  // namespace brellix
