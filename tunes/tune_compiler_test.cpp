/*
 * Compiles small tune sources with CompileTune and compares the outcome with figures worked out by
 * hand. Where a source is good, the bytes usually go back through ParseTuneBlock, so the tests pin
 * the layout both sides agree on as well as the notes. Where it is bad, they pin the start of the
 * message, with its line number, and that no block comes back. Note names and divisors are checked
 * first, on their own, because the later expectations reuse the same divisors.
 */
#include "tunes/tune_compiler.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "tunes/tune_block.h"

namespace brellix {
namespace {

using Record = std::tuple<int, int, int>;  // Divisor, ToneLength, PauseLength

// Flattens the records into tuples so that a whole tune compares with one EXPECT_EQ and a mismatch
// prints its numbers.
std::vector<Record> Records(const TuneBlock& block) {
  std::vector<Record> records;
  for (std::size_t i = 0; i < block.NoteCount; ++i) {
    NoteRecord r = block.Note(i);
    records.emplace_back(r.Divisor, r.ToneLength, r.PauseLength);
  }
  return records;
}

TEST(TuneCompilerTest, NotesTurnIntoTheirEqualTemperedDivisors) {
  struct Case {
    const char* name;
    // The octave digit belongs to the letter, and the accidental is applied afterwards: B#3 is one
    // above B3 and so equals C4 (60), while Cb5 is one below C5 and so is 71. Divisors are rounded
    // to the nearest whole number, and one octave up halves them: C4 has 4561, C5 has 2280.
    int number;
    std::uint16_t divisor;
  } cases[] = {
      {"E3", 52, 7240},  {"A4", 69, 2712},  {"C5", 72, 2280}, {"E6", 88, 905},   {"B7", 107, 302},
      {"D#5", 75, 1918}, {"Eb5", 75, 1918}, {"c4", 60, 4561}, {"B#3", 60, 4561}, {"Cb5", 71, 2416},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(ParseNoteName(c.name), c.number);
    EXPECT_EQ(DivisorForNote(c.number), c.divisor);
  }
  // The octave is required, is a single digit and comes last, which rules out "C10" and "E3b".
  for (const char* bad : {"H4", "C", "C#", "Cx4", "C10", "#4", "", "E3b"}) {
    EXPECT_EQ(ParseNoteName(bad), std::nullopt) << bad;
  }
  EXPECT_EQ(DivisorForNote(12), std::nullopt);  // C0 needs more than 16 bits
  // Eb5 parses to 75 as well, but the way back spells black keys with sharps.
  EXPECT_EQ(NoteName(75), "D#5");
  EXPECT_EQ(NoteName(52), "E3");
}

TEST(TuneCompilerTest, NoteFormsGiveTheirRecords) {
  struct Case {
    const char* what;
    // On a grid, a note's tone and pause together fill its steps. With "grid 22 tone 21", G4*3
    // takes 66 units, 21 of tone and 45 of pause, and r*2 adds 44 more to that pause: 89, or 1 +
    // 22 * 4. With "grid 120 gap 20", C5*4 takes 480 units, 460 of tone and 20 of gap, and the
    // bare rest adds one step of 120.
    std::string source;
    // In the nested case each outer round gives C4 D4 E4 E4, so two rounds make 8 records and
    // "play up 2" adds 4.
    std::vector<Record> records;
  } cases[] = {
      {"explicit lengths, raw divisor, bar lines and comments",
       "A4:100:20 | 1234:0:65535  # the rest is comment C4:1:1\n# C4:1:1\n",
       {{2712, 100, 20}, {1234, 0, 65535}}},
      {"length applies to bare notes until changed",
       "length 50 1\nD#5 E5\nlength 7 8\nA4\nA4:1:2",
       {{1918, 50, 1}, {1810, 50, 1}, {2712, 7, 8}, {2712, 1, 2}}},
      {"grid with a fixed tone keeps the tone and lengthens the pause",
       "grid 22 tone 21\nB5 G4*3 r*2 D#4 r:7",
       {{1208, 21, 1}, {3044, 21, 1 + 22 * 4}, {3835, 21, 1 + 7}}},
      {"grid with a gap lengthens the tone and keeps the gap",
       "grid 120 gap 20\nG4 C5*4 r",
       {{3044, 100, 20}, {2280, 460, 140}}},
      {"repeats nest and phrases play where named",
       "length 1 2\nphrase up\n  C4 D4\nend\nrepeat 2\n  play up\n  repeat 2\n    E4\n  end\nend\n"
       "play up 2",
       {{4561, 1, 2},
        {4063, 1, 2},
        {3620, 1, 2},
        {3620, 1, 2},
        {4561, 1, 2},
        {4063, 1, 2},
        {3620, 1, 2},
        {3620, 1, 2},
        {4561, 1, 2},
        {4063, 1, 2},
        {4561, 1, 2},
        {4063, 1, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TuneCompileResult result = CompileTune(c.source);
    ASSERT_TRUE(result.ok()) << result.error;
    // The parsed block refers to the bytes in result.block, so result has to stay alive and
    // unchanged while block is in use.
    auto block = ParseTuneBlock(result.block);
    ASSERT_TRUE(block);
    EXPECT_EQ(block->bytes.size(), result.block.size());
    EXPECT_EQ(Records(*block), c.records);
  }
}

// "box 6 68" leaves 6 columns on the left and 80 - 6 - 68 = 6 on the right, with 66 between the
// side bars. The five lines are the top edge, three texts and the bottom edge that carries the
// tag.
TEST(TuneCompilerTest, SettingsAndBannerBoxAreLaidOut) {
  TuneCompileResult result = CompileTune(
      "BannerFlag 1\nAbortFlag 0\nRepeatFlag 1\nRepeatCount 3\n"
      "box 6 68\ntext \"AB\"\ntext \"Say \\\"HI\\\"\"\ntext \"\\xB0\"\ntag \"0123456789\"\n"
      "A4:1:1\n");
  ASSERT_TRUE(result.ok()) << result.error;
  auto block = ParseTuneBlock(result.block);
  ASSERT_TRUE(block);
  EXPECT_EQ(block->BannerFlag, 1);
  EXPECT_EQ(block->BannerLineCount, 5);
  EXPECT_EQ(block->AbortFlag, 0);
  EXPECT_EQ(block->RepeatFlag, 1);
  EXPECT_EQ(block->RepeatCount, 3);
  ASSERT_EQ(block->banner.size(), 5 * kBannerLineSize);
  std::vector<std::string> lines;
  for (int i = 0; i < 5; ++i) {
    lines.emplace_back(reinterpret_cast<const char*>(block->banner.data()) + i * 81, 81);
  }
  const std::string left(6, ' '), right(6, ' ');
  const std::string edge(66, '\xCD');
  EXPECT_EQ(lines[0], left + "\xC9" + edge + "\xBB" + right + "$");
  // 66 inner columns: the odd space of an uneven split goes after the text.
  EXPECT_EQ(lines[1], left + "\xBA" + std::string(32, ' ') + "AB" + std::string(32, ' ') + "\xBA" +
                          right + "$");
  // The escaped quotes count as one character each: 8 characters leave 58 columns, 29 on each
  // side.
  EXPECT_EQ(lines[2], left + "\xBA" + std::string(29, ' ') + "Say \"HI\"" + std::string(29, ' ') +
                          "\xBA" + right + "$");
  EXPECT_EQ(lines[3], left + "\xBA" + std::string(32, ' ') + "\xB0" + std::string(33, ' ') +
                          "\xBA" + right + "$");
  // The tag takes 12 columns with its angle brackets, leaving 54 for the edge, 27 on each side.
  EXPECT_EQ(lines[4], left + "\xC8" + std::string(27, '\xCD') + "<0123456789>" +
                          std::string(27, '\xCD') + "\xBC" + right + "$");
}

TEST(TuneCompilerTest, WithoutBannerTheNotesFollowTheCount) {
  // BannerFlag 0 drops the box and its text from the block, and the missing tag is then no error,
  // unlike in the "banner has no tag" case below.
  TuneCompileResult result = CompileTune("BannerFlag 0\nbox 5 69\ntext \"X\"\nA4:1:1\n");
  ASSERT_TRUE(result.ok()) << result.error;
  ASSERT_EQ(result.block.size(), kTuneBlockHeaderSize + kNoteRecordSize);
  EXPECT_EQ(result.block[7], 0);
  // Words are stored low byte first, and the first record begins with its divisor.
  EXPECT_EQ(result.block[kTuneBlockHeaderSize], 2712 & 0xFF);
}

TEST(TuneCompilerTest, BadSourceNamesTheLineAndTheFault) {
  const std::string banner = "box 5 69\ntag \"PAGE  TUNE\"\n";
  struct Case {
    // Several cases sit one step past a limit: 68 characters in a box with 67 inner columns, 65535
    // repeated notes plus one more, a box ending at column 81, a pause of 65535 + 1. The "$" is
    // refused even when written as \x24, since it ends a banner line. The last case nests 65535 by
    // 65535 empty repeats, over four billion rounds, which must not be walked one by one.
    std::string source;
    const char* error;  // the start of the message
  } cases[] = {
      {"length 1 1\nC4\nH4\n", "line 3: unknown note \"H4\""},
      {"A4:1:1 C#:1:1\n", "line 1: unknown note \"C#:1:1\""},
      {banner + "text \"" + std::string(68, 'X') + "\"\nA4:1:1\n",
       "line 3: banner text is 68 characters; the box holds at most 67"},
      {banner + "text \"COST $5\"\nA4:1:1\n", "line 3: banner text may not hold \"$\""},
      {banner + "text \"\\x24\"\nA4:1:1\n", "line 3: banner text may not hold \"$\""},
      {banner + "# nothing to play\n", "line 3: the tune has no notes"},
      {"length 1 1\nrepeat 65535\nC4\nend\nD4 E4\n", "line 5: the tune passes 65535 notes"},
      {"length 1 1\nrepeat 2\nC4\n", "line 2: repeat opened here has no \"end\""},
      {"A4:1:1\nend\n", "line 2: \"end\" without"},
      {"A4\n", "line 1: \"A4\" has no length"},
      {"length 1 1\nA4*2\n", "line 2: \"A4*2\": a step count needs a grid"},
      {"box 5 69\ntag \"PAGE TUNE\"\nA4:1:1\n", "line 2: the tag must be exactly 10"},
      {"box 12 69\n", "line 1: the box does not fit the 80 columns"},
      {"box 5 69\nA4:1:1\n", "line 1: the banner has no tag"},
      {"BannerFlag 1\nA4:1:1\n", "line 1: BannerFlag is 1 but no banner"},
      {"grid 22 tone 21\nr*2 A4\n", "line 2: rest \"r*2\" has no note before it"},
      {"A4:1:65535 r:1\n", "line 1: rest \"r:1\" makes a pause longer than 65535"},
      {"play chorus\n", "line 1: no phrase named \"chorus\""},
      {"AbortFlag 256\n", "line 1: AbortFlag must be a number from 0 to 255"},
      {"text \"open\n", "line 1: quoted text has no closing"},
      {"A4:1:1 0:1:1\n", "line 1: a divisor must be a number from 1 to 65535"},
      {"C0:1:1\n", "line 1: note \"C0:1:1\" is out of the timer's range"},
      {"box 5 69\ntext \"caf\xC3\xA9\"\n", "line 2: quoted text holds a character outside"},
      {"repeat 65535\nrepeat 65535\nend\nend\n", "line 4: the tune has no notes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    TuneCompileResult result = CompileTune(c.source);
    EXPECT_FALSE(result.ok());
    EXPECT_TRUE(result.block.empty());
    // Only the start is compared, so wording after it may change freely. A message shorter than
    // expected still fails, because substr then returns the shorter text.
    EXPECT_EQ(result.error.substr(0, std::string(c.error).size()), c.error) << result.error;
  }
}

// A tune source is a downloaded file: the words an error quotes from it are shown, never sent to
// the terminal as they stand.
TEST(TuneCompilerTest, SourceBytesAnErrorQuotesAreWrittenAsEscapes) {
  struct Case {
    // Byte 0x9B begins a control sequence on some terminals, just as ESC [ does, so bytes above
    // 0x7F need escaping too. Its literal is split in two because a C++ hex escape would otherwise
    // swallow the "31" that follows.
    std::string source;
    const char* error;  // the start of the message
  } cases[] = {
      {"\x1b[2J\n", "line 1: unknown note \"\\x1B[2J\""},
      {"\b", "line 1: unknown note \"\\x08\""},
      {"A4:1:1\nC4:\x9b"
       "31m:1\n",
       "line 2: TONE must be a number from 0 to 65535, not \"\\x9B31m\""},
      {"text \"\\\x1b\"\n", "line 1: unknown escape \"\\\\x1B\" in quoted text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    TuneCompileResult result = CompileTune(c.source);
    EXPECT_EQ(result.error.substr(0, std::string(c.error).size()), c.error) << result.error;
  }
}

}  // namespace
}  // namespace brellix
