/*
 * Runs one parameterized test over a table of byte strings, each with the kind, length and value
 * DecodeUtf8 should report. Many rows sit right at the decoder's limits, and a new case is one
 * more row.
 */
#include "platform/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace brellix {
namespace {

struct DecodeCase {
  const char* name;
  std::string bytes;
  Utf8Decoded::Kind kind;
  std::size_t length;
  char32_t code_point;  // for kCharacter
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in a
// failure instead of the struct's raw contents.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class DecodeUtf8Test : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeUtf8Test, TakesOnlyWellFormedShortestCharacters) {
  const DecodeCase& c = GetParam();
  const Utf8Decoded got = DecodeUtf8(c.bytes);
  EXPECT_EQ(got.kind, c.kind);
  EXPECT_EQ(got.length, c.length);
  // Other kinds carry no value, so the 0 in their rows is not compared.
  if (c.kind == Utf8Decoded::kCharacter) {
    EXPECT_EQ(got.code_point, c.code_point);
  }
}

constexpr auto kChar = Utf8Decoded::kCharacter;
constexpr auto kMore = Utf8Decoded::kUnfinished;
constexpr auto kBad = Utf8Decoded::kMalformed;

// In CutShort the escape \x96 ends at x because x is no hex digit; a hex digit there would be read
// into the escape. The length is 2 since the breaking x is not counted. The lambda names each test
// after its row, so row names must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Sequences, DecodeUtf8Test,
    ::testing::Values(DecodeCase{"Ascii", "Az", kChar, 1, 'A'},
                      DecodeCase{"TwoBytes", "\xc3\xa9!", kChar, 2, 0xE9},
                      DecodeCase{"ThreeBytes", "\xe2\x96\x91", kChar, 3, 0x2591},
                      DecodeCase{"FourBytes", "\xf0\x9f\x8e\xb5", kChar, 4, 0x1F3B5},
                      DecodeCase{"HighestCodePoint", "\xf4\x8f\xbf\xbf", kChar, 4, 0x10FFFF},
                      DecodeCase{"LowestThreeByte", "\xe0\xa0\x80", kChar, 3, 0x800},
                      DecodeCase{"BeforeTheSurrogates", "\xed\x9f\xbf", kChar, 3, 0xD7FF},
                      DecodeCase{"OverlongTwoByte", "\xc0\xaf", kBad, 1, 0},
                      DecodeCase{"OverlongThreeByte", "\xe0\x9b\xa4", kBad, 3, 0},
                      DecodeCase{"OverlongSlash", "\xe0\x80\xaf", kBad, 3, 0},
                      DecodeCase{"OverlongFourByte", "\xf0\x8f\xbf\xbf", kBad, 4, 0},
                      DecodeCase{"Surrogate", "\xed\xa0\x80", kBad, 3, 0},
                      DecodeCase{"LastSurrogate", "\xed\xbf\xbf", kBad, 3, 0},
                      DecodeCase{"AboveTheLast", "\xf4\x90\x80\x80", kBad, 4, 0},
                      DecodeCase{"NoLeadByte", "\xf5\x80\x80\x80", kBad, 1, 0},
                      DecodeCase{"StrayContinuation", "\x80", kBad, 1, 0},
                      DecodeCase{"CutShort", "\xe2\x96x", kBad, 2, 0},
                      DecodeCase{"Unfinished", "\xf0\x9f\x8e", kMore, 3, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brellix
