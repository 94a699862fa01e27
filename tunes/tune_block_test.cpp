/*
 * Checks that blocks written by BuildBlock come back intact through ParseTuneBlock, and that
 * damaged or cut ones are refused. The last test covers joining a block onto a player's bytes with
 * JoinTuneProgram and getting it back with FindTuneBlock. Several tests patch single bytes at
 * fixed header or trailer offsets, so a change to either layout has to be followed here too.
 */
#include "tunes/tune_block.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tunes/test_block.h"
#include "tunes/tune_program.h"

namespace brellix {
namespace {

using testing_blocks::BlockFields;
using testing_blocks::BuildBlock;

TEST(TuneBlockTest, ReadsSettingsBannerAndRecordsInPlace) {
  std::vector<std::uint8_t> bytes = BuildBlock({.banner_flag = 1,
                                                .abort_flag = 1,
                                                .repeat_flag = 1,
                                                .repeat_count = 3,
                                                .notes = {{2712, 21, 1}, {0xFFFF, 1000, 0x8001}},
                                                .banner = {"ONE", "TWO"}});
  bytes.push_back(0xAA);  // bytes after the last record are not the block's
  auto block = ParseTuneBlock(bytes);
  ASSERT_TRUE(block);
  EXPECT_EQ(block->BannerFlag, 1);
  EXPECT_EQ(block->BannerLineCount, 2);
  EXPECT_EQ(block->RepeatFlag, 1);
  EXPECT_EQ(block->RepeatCount, 3);
  EXPECT_EQ(block->NoteCount, 2);
  EXPECT_EQ(block->banner.size(), 2 * kBannerLineSize);
  EXPECT_EQ(block->banner[80], '$');
  // Comparing addresses, not contents, proves that the notes are a view into the input and start
  // right after the header and the 162 banner bytes.
  EXPECT_EQ(block->notes.data(), bytes.data() + kTuneBlockHeaderSize + 2 * kBannerLineSize);
  EXPECT_EQ(block->bytes.size(), bytes.size() - 1);
  NoteRecord last = block->Note(1);
  EXPECT_EQ(last.Divisor, 0xFFFF);
  EXPECT_EQ(last.ToneLength, 1000);
  // The values of the last record have differing high and low bytes or the top bit set, so a
  // swapped byte order or a signed read would show.
  EXPECT_EQ(last.PauseLength, 0x8001);
}

TEST(TuneBlockTest, StoresNoBannerUnlessTheFlagIsOne) {
  // With BannerFlag 2 the line count is still in the header, but no lines follow it.
  std::vector<std::uint8_t> bytes = BuildBlock({.banner_flag = 2, .notes = {{2712, 21, 1}}});
  // Offset 8 is BannerLineCount. If the parser counted lines without looking at the flag, it would
  // want 8 * 81 = 648 more bytes and refuse this 20-byte block.
  bytes[8] = 8;
  auto block = ParseTuneBlock(bytes);
  ASSERT_TRUE(block);
  EXPECT_TRUE(block->banner.empty());
  EXPECT_EQ(block->Note(0).Divisor, 2712);
}

TEST(TuneBlockTest, RefusesBytesThatAreNotAWholeBlock) {
  std::vector<std::uint8_t> whole = BuildBlock({.notes = {{2712, 21, 1}, {2416, 21, 1}}});
  std::vector<std::uint8_t> wrong_tag = whole;
  wrong_tag[6] = '!';
  EXPECT_FALSE(ParseTuneBlock(wrong_tag));
  // The sizes are the edges: nothing at all, one byte short of the 14-byte header, and 25 of the
  // 26 bytes, where the header is whole but the last record is not.
  for (std::size_t size : {std::size_t{0}, std::size_t{13}, whole.size() - 1}) {
    EXPECT_FALSE(ParseTuneBlock(std::span(whole).first(size))) << size;
  }
}

TEST(TuneBlockTest, BlocksLargerThan64KiBAreWhole) {
  BlockFields fields;
  // 65535 is the largest NoteCount, and gives 14 + 65535 * 6 = 393224 bytes. The last record
  // differs from the rest, so an offset cut to 16 bits would read the wrong one.
  fields.notes.assign(65535, NoteRecord{1140, 1, 1});
  fields.notes.back() = {570, 2, 3};
  std::vector<std::uint8_t> bytes = BuildBlock(fields);
  auto block = ParseTuneBlock(bytes);
  ASSERT_TRUE(block);
  EXPECT_EQ(block->NoteCount, 65535);
  EXPECT_EQ(block->Note(65534).Divisor, 570);
}

TEST(TuneProgramTest, JoinsAndFindsTheBlockAndReplacesAnOldOne) {
  std::vector<std::uint8_t> player = {0x7F, 'E', 'L', 'F', 1, 2, 3};
  std::vector<std::uint8_t> first = BuildBlock({.notes = {{2712, 21, 1}}});
  std::vector<std::uint8_t> second = BuildBlock({.notes = {{905, 144, 36}, {761, 144, 36}}});
  EXPECT_FALSE(FindTuneBlock(player));

  std::vector<std::uint8_t> program = JoinTuneProgram(player, first);
  ASSERT_TRUE(FindTuneBlock(program));
  EXPECT_TRUE(std::equal(first.begin(), first.end(), FindTuneBlock(program)->begin(),
                         FindTuneBlock(program)->end()));

  // Joining onto a tune program drops its block: the player stays as it was.
  std::vector<std::uint8_t> again = JoinTuneProgram(program, second);
  // The size shows that the first block and its trailer are gone, not merely hidden behind the
  // second: 7 player bytes, 26 block bytes and one trailer.
  EXPECT_EQ(again.size(), player.size() + second.size() + kTuneTrailerSize);
  EXPECT_TRUE(std::equal(player.begin(), player.end(), again.begin()));
  auto found = FindTuneBlock(again);
  ASSERT_TRUE(found);
  EXPECT_TRUE(std::equal(second.begin(), second.end(), found->begin(), found->end()));

  // A trailer that claims more bytes than the file holds is no block.
  program[program.size() - kTuneTrailerSize + 3] = 0x7F;
  EXPECT_FALSE(FindTuneBlock(program));
}

}  // namespace
}  // namespace brellix
