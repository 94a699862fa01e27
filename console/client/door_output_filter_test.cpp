/*
 * Feeds fixed inputs to DoorOutputFilter, and malformed UTF-8 to SafeText as well, and compares
 * the exact output. Both parameterised tests give an input whole to a fresh filter, then one byte
 * per call to a second one, because the filter keeps unfinished sequences and characters between
 * calls. Both results must equal the same string, so a case fails if the split shows in the
 * output.
 */
#include "console/client/door_output_filter.h"

#include <gtest/gtest.h>

#include <string>

#include "console/console_protocol.h"

namespace brellix {
namespace {

// Strings rather than char pointers, because an input may hold a NUL byte: ControlBytesDropped
// passes its length, 7, for that reason.
struct FilterCase {
  const char* name;
  std::string in;
  std::string out;
};

void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.name; }

class DoorOutput : public ::testing::TestWithParam<FilterCase> {};

TEST_P(DoorOutput, OnlyTheScreensOwnSequencesPassHoweverTheBytesAreSplit) {
  const FilterCase& c = GetParam();
  EXPECT_EQ(DoorOutputFilter().Pass(c.in), c.out) << "whole";
  DoorOutputFilter bytewise;
  std::string out;
  for (char byte : c.in) out += bytewise.Pass(std::string(1, byte));
  EXPECT_EQ(out, c.out) << "one byte at a time";
}

// Some literals are cut in two because a hex escape runs on over the hex digits after it. In
// C1AndBadUtf8Replaced, 9b, the pair c2 9b, c0, af and the triple ed a0 80 give one '?' apiece.
// The 40 digits in OverlongParametersDropped exceed the filter's limit of 32.
INSTANTIATE_TEST_SUITE_P(
    Filter, DoorOutput,
    ::testing::Values(
        FilterCase{"TheScreensOwnPass",
                   "\x1b[0m\x1b[37m\x1b[40m\x1b[2J\x1b[1;1Hhi \xe2\x96\x91\x1b[2;24r\n\x1b[r\r",
                   "\x1b[0m\x1b[37m\x1b[40m\x1b[2J\x1b[1;1Hhi \xe2\x96\x91\x1b[2;24r\n\x1b[r\r"},
        FilterCase{"WindowTitleDroppedWithItsText",
                   "a\x1b]0;PWNED\x07"
                   "b\x1b]2;X\x1b\\c",
                   "abc"},
        FilterCase{"OtherCsiDropped", "\x1b[?1049h\x1b[6n\x1b[1;31x\x1b[>c\x1b[5 q.", "."},
        FilterCase{"OverlongParametersDropped", "\x1b[" + std::string(40, '1') + "m.", "."},
        FilterCase{"OtherEscapesDropped",
                   "\x1b"
                   "c\x1bP1$q\x1b"
                   "7.",
                   "1$q."},
        FilterCase{"ControlBytesDropped", std::string("\a\b\t\x0e\x7f\x00.", 7), "."},
        FilterCase{"C1AndBadUtf8Replaced",
                   "\x9b"
                   "2J\xc2\x9b"
                   "6n\xc0\xaf\xed\xa0\x80.",
                   "?2J?6n???."},
        FilterCase{"ACharacterCutShortIsReplaced",
                   "\xe2\x96"
                   "a",
                   "?a"},
        FilterCase{"AControlByteCutsASequence",
                   "\x1b[2\a"
                   "J",
                   "J"}),
    [](const auto& info) { return std::string(info.param.name); });

// No input here holds a bare control byte or ESC: SafeText shows one as '?' while the filter drops
// it, so one expected string could not serve both.
struct NotTextCase {
  const char* name;
  std::string in;
  std::string shown;  // by SafeText and by the filter alike
};

void PrintTo(const NotTextCase& c, std::ostream* os) { *os << c.name; }

class NotText : public ::testing::TestWithParam<NotTextCase> {};

// Overlong forms and surrogates are no characters for either of the SysOp's two gates: the
// fields the console prints (SafeText) and the door's screen (the filter), whole or a byte at a
// time.
TEST_P(NotText, IsReplacedBySafeTextAndTheFilter) {
  const NotTextCase& c = GetParam();
  EXPECT_EQ(SafeText(c.in), c.shown) << "SafeText";
  EXPECT_EQ(DoorOutputFilter().Pass(c.in), c.shown) << "filter, whole";
  DoorOutputFilter bytewise;
  std::string out;
  for (char byte : c.in) out += bytewise.Pass(std::string(1, byte));
  EXPECT_EQ(out, c.shown) << "filter, one byte at a time";
}

// The cases test the edges of UTF-8: f4 8f bf bf is U+10FFFF and is kept, f4 90 80 80 would be
// U+110000 and is replaced. e0 80 9b is ESC (0x1b) stretched to three bytes and must come out as
// one '?'.
INSTANTIATE_TEST_SUITE_P(
    Utf8, NotText,
    ::testing::Values(NotTextCase{"OverlongThreeByte", "a\xe0\x9b\xa4z", "a?z"},
                      NotTextCase{"OverlongEscape", "a\xe0\x80\x9b[2Jz", "a?[2Jz"},
                      NotTextCase{"OverlongFourByte", "a\xf0\x8f\xbf\xbfz", "a?z"},
                      NotTextCase{"Surrogate", "a\xed\xa0\x80z", "a?z"},
                      NotTextCase{"SurrogatePair", "\xed\xa0\xbd\xed\xb8\x80", "??"},
                      NotTextCase{"AboveTheLastCodePoint", "\xf4\x90\x80\x80", "?"},
                      NotTextCase{"LongestGoodKept", "\xf4\x8f\xbf\xbf\xed\x9f\xbf\xe0\xa0\x80",
                                  "\xf4\x8f\xbf\xbf\xed\x9f\xbf\xe0\xa0\x80"},
                      NotTextCase{"OverlongCutShort", "\xe0\x9b!", "?!"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brellix
