// The four delivered tunes, compiled from their committed sources, against their figures.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "tunes/tune_block.h"
#include "tunes/tune_compiler.h"

namespace brellix {
namespace {

using Record = std::tuple<int, int, int>;  // Divisor, ToneLength, PauseLength

// One compiled tune with everything the tests look at. The block refers to the vector beside it:
// moving a Tune keeps that storage, but a copy's block would still refer to the original's bytes.
struct Tune {
  std::vector<std::uint8_t> bytes;  // keeps the block's bytes alive
  TuneBlock block;
  std::vector<Record> records;
  std::vector<std::string> banner;  // each line without its "$"

  // Applies the player's limit of 1000 units to each tone and each pause separately, so a pause of
  // 1011 counts as 1000. A unit is about a millisecond, which lets the tests read the sum as
  // milliseconds.
  int Units() const {  // the playing time without the calibration
    int units = 0;
    for (auto [d, tone, pause] : records) units += std::min(tone, 1000) + std::min(pause, 1000);
    return units;
  }
};

Tune Compile(const std::string& name) {
  // Binary mode hands the compiler the file's bytes unchanged. A file that can't be opened reaches
  // it as an empty source.
  std::ifstream in(std::string(BRELLIX_TUNE_SOURCE_DIR) + "/" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  Tune tune;
  TuneCompileResult result = CompileTune(text.str());
  // The ASSERT macros need a function returning void, so failures here are recorded and the work
  // goes on. The caller then gets a Tune with no records, which its own checks have to catch.
  EXPECT_TRUE(result.ok()) << name << ": " << result.error;
  // The bytes move to their final home before parsing, so the block refers to storage that
  // outlives this function's result.
  tune.bytes = std::move(result.block);
  auto block = ParseTuneBlock(tune.bytes);
  if (!block) {
    ADD_FAILURE() << name << " gives no tune block";
    return tune;
  }
  tune.block = *block;
  for (std::size_t i = 0; i < block->NoteCount; ++i) {
    NoteRecord r = block->Note(i);
    tune.records.emplace_back(r.Divisor, r.ToneLength, r.PauseLength);
  }
  for (std::size_t at = 0; at < block->banner.size(); at += kBannerLineSize) {
    tune.banner.emplace_back(reinterpret_cast<const char*>(block->banner.data()) + at, 80);
    EXPECT_EQ(block->banner[at + 80], '$') << name;
  }
  return tune;
}

// The set is sorted, and a smaller divisor is a higher pitch: begin() is the tune's highest note
// and rbegin() its lowest.
std::set<int> Divisors(const Tune& tune) {
  std::set<int> divisors;
  for (auto [d, tone, pause] : tune.records) divisors.insert(d);
  return divisors;
}

const char* const kTexts[] = {
    "BRELLIX VERSION 2.00",
    "COPYRIGHT (C) 1994 QUILLFEATHER SOFTWARE",
    "WRITTEN BY DANA WHITFIELD",
    "SUPPORT BBS: THE LANTERN ROOM  (555) 555-0142",
    "TEST SITE: HARBOR LIGHTS BBS  (555) 555-0187 / (555) 555-0188",
    "Press \"SPACEBAR\" to abort the page",
};

TEST(TuneDataTest, EveryTuneHasTheSettingsAndItsBannerBox) {
  struct Case {
    const char* source;
    // 0 leaves the count open, as for songb.tune.
    int notes;
    int left, width;   // the box's columns
    int changed_line;  // 0 or the banner line (1-8) whose text differs from SONGA's
    const char* changed_text;
  } cases[] = {
      {"songa.tune", 5439, 5, 69, 0, ""},
      {"songb.tune", 0, 5, 69, 0, ""},
      {"songc.tune", 47, 6, 68, 6, "TEST SITE: HARBOR LIGHTS BBS (555) 555-0187 / (555) 555-0188"},
      {"songd.tune", 33, 5, 69, 5, "SUPPORT BBs: THE LANTERN ROOM  (555) 555-0142"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    Tune tune = Compile(c.source);
    const TuneBlock& b = tune.block;
    EXPECT_EQ(
        std::make_tuple(b.BannerFlag, b.BannerLineCount, b.AbortFlag, b.RepeatFlag, b.RepeatCount),
        std::make_tuple(1, 8, 1, 0, 0));
    if (c.notes != 0) {
      EXPECT_EQ(b.NoteCount, c.notes);
    }
    // Header, eight banner lines of 81 bytes and six bytes a record, with nothing after them: 14 +
    // 648 + 32634 = 33296 for songa.tune.
    EXPECT_EQ(tune.bytes.size(), 14 + 8 * 81 + 6 * b.NoteCount);
    ASSERT_EQ(tune.banner.size(), 8u);
    const std::string left(c.left, ' '), right(80 - c.left - c.width, ' ');
    const int inner = c.width - 2;
    EXPECT_EQ(tune.banner[0], left + "\xC9" + std::string(inner, '\xCD') + "\xBB" + right);
    for (int line = 2; line <= 7; ++line) {
      std::string text = line == c.changed_line ? c.changed_text : kTexts[line - 2];
      // Integer division puts the odd space after the text: the 20 characters of the first text in
      // 67 columns get 23 before and 24 after.
      int before = (inner - static_cast<int>(text.size())) / 2;
      EXPECT_EQ(tune.banner[line - 1], left + "\xBA" + std::string(before, ' ') + text +
                                           std::string(inner - before - text.size(), ' ') + "\xBA" +
                                           right)
          << "line " << line;
    }
    const std::string& bottom = tune.banner[7];
    EXPECT_EQ(bottom.substr(0, c.left + 1), left + "\xC8");
    EXPECT_EQ(bottom.substr(c.left + c.width - 1), "\xBC" + right);
    std::size_t open = bottom.find('<');
    ASSERT_NE(open, std::string::npos);
    EXPECT_EQ(bottom[open + 11], '>');
    int fill_before = static_cast<int>(open) - c.left - 1;
    // The tag with its brackets fills 12 of the inner columns. A width of 69 leaves 55, so either
    // side may have the extra one; a width of 68 leaves 54, and a difference of at most 1 then
    // means exactly 27 on each side.
    int fill_after = inner - 12 - fill_before;
    EXPECT_LE(std::abs(fill_before - fill_after), 1) << "the tag sits in the middle";
    EXPECT_EQ(bottom.substr(c.left + 1, fill_before), std::string(fill_before, '\xCD'));
    EXPECT_EQ(bottom.substr(open + 12, fill_after), std::string(fill_after, '\xCD'));
  }
}

TEST(TuneDataTest, SongaIsTheGalopOnItsGrid) {
  Tune tune = Compile("songa.tune");
  // Stops the test on a wrong count, since the iterators and the ends of the divisor set below
  // need records to be there.
  ASSERT_EQ(tune.records.size(), 5439u);
  std::vector<Record> first(tune.records.begin(), tune.records.begin() + 4);
  EXPECT_EQ(first,
            (std::vector<Record>{{1208, 21, 1}, {1208, 21, 1}, {3044, 21, 1}, {3835, 21, 1}}));
  std::map<int, int> steps;  // k of a pause of 1 + 22k, and how often
  int ones = 0, grand_pauses = 0, others = 0;
  for (auto [d, tone, pause] : tune.records) {
    EXPECT_EQ(tone, 21);
    // Has to come before the grid test, which would accept a pause of 1 as k = 0. The pause of
    // 1011 needs its own branch because 1010 is not a multiple of 22.
    if (pause == 1) {
      ++ones;
    } else if (pause == 1011) {
      ++grand_pauses;
    } else if ((pause - 1) % 22 == 0) {
      ++steps[(pause - 1) / 22];
    } else {
      ++others;
    }
  }
  EXPECT_EQ(ones, 4616);
  EXPECT_EQ(grand_pauses, 1);
  EXPECT_EQ(others, 0);
  std::set<int> ks;
  for (auto [k, count] : steps) ks.insert(k);
  EXPECT_EQ(ks, (std::set<int>{1, 2, 3, 4, 6, 7, 8, 10, 12, 20, 44}));
  std::set<int> divisors = Divisors(tune);
  EXPECT_EQ(divisors.size(), 49u);
  // These are B7 and E3.
  EXPECT_EQ(*divisors.begin(), 302);
  EXPECT_EQ(*divisors.rbegin(), 7240);
  // About 177 s with the 55 to 110 ms of calibration.
  EXPECT_GE(tune.Units() + 55, 176500);
  EXPECT_LE(tune.Units() + 110, 177500);
}

TEST(TuneDataTest, SongcIsTheCallAndTheSiren) {
  Tune tune = Compile("songc.tune");
  std::vector<Record> expected = {{2712, 486, 54},  {2416, 180, 1},  {2280, 180, 180},
                                  {2712, 180, 541}, {2712, 486, 54}, {2416, 180, 1},
                                  {2280, 180, 180}, {2712, 180, 180}};
  // The siren alternates D#5 and E5 and, with an odd count, ends on the note it began with. The 8
  // notes of the call and these 39 make 47 records.
  for (int i = 0; i < 39; ++i) expected.emplace_back(i % 2 == 0 ? 1918 : 1810, 50, 1);
  EXPECT_EQ(tune.records, expected);
  EXPECT_EQ(Divisors(tune), (std::set<int>{1810, 1918, 2280, 2416, 2712}));
  // The call takes 3243 units and the siren 39 * 51 = 1989.
  EXPECT_EQ(tune.Units(), 5232);  // about 5.2 s with the calibration
}

TEST(TuneDataTest, SongdIsThreePhrasesOfTheSailorsTheme) {
  Tune tune = Compile("songd.tune");
  ASSERT_EQ(tune.records.size(), 33u);
  std::vector<Record> first(tune.records.begin(), tune.records.begin() + 3);
  EXPECT_EQ(first, (std::vector<Record>{{905, 144, 36}, {761, 144, 36}, {761, 144, 36}}));
  // Each phrase (7, 7 and 19 records) ends on its one long record.
  const std::set<std::size_t> phrase_ends = {6, 13, 32};
  std::set<std::pair<int, int>> lengths;
  for (std::size_t i = 0; i < tune.records.size(); ++i) {
    auto [d, tone, pause] = tune.records[i];
    lengths.emplace(tone, pause);
    // Both long shapes add up to 900 units, 576 + 324 and 720 + 180, while the short ones reach
    // only 180 and 360. The comparison below works both ways: a long record elsewhere fails as
    // surely as a phrase end without one.
    bool long_record = tone + pause == 900;
    EXPECT_EQ(long_record, phrase_ends.count(i) == 1) << "record " << i + 1;
  }
  EXPECT_EQ(tune.records[6], (Record{761, 576, 324}));
  EXPECT_EQ(std::get<1>(tune.records[13]), 576);
  EXPECT_EQ(std::get<1>(tune.records[32]), 720);
  EXPECT_EQ(lengths, (std::set<std::pair<int, int>>{{144, 36}, {288, 72}, {576, 324}, {720, 180}}));
  std::set<int> divisors = Divisors(tune);
  EXPECT_EQ(divisors.size(), 7u);
  EXPECT_EQ(*divisors.begin(), 570);
  // Twice the smallest, so the melody spans exactly one octave.
  EXPECT_EQ(*divisors.rbegin(), 1140);
  // 80 stands for a typical calibration, between the 55 and 110 ms it can take.
  EXPECT_NEAR(tune.Units() + 80, 8600, 100);
}

TEST(TuneDataTest, SongbIsAHymnOfSensibleLength) {
  Tune tune = Compile("songb.tune");
  // With no fixed count or melody to compare, the length is held between 20 and 40 seconds. This
  // also fails an empty tune, which the loop below would pass.
  EXPECT_GE(tune.Units(), 20000);
  EXPECT_LE(tune.Units(), 40000);
  for (auto [d, tone, pause] : tune.records) {
    EXPECT_GT(tone, 0);
    EXPECT_LT(tone, 1000) << "a held note would be cut short by the cap of 1000";
    EXPECT_LT(pause, 1000) << "a rest would be cut short by the cap of 1000";
  }
}

}  // namespace
}  // namespace brellix
