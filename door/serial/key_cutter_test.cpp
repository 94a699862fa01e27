/*
 * Drives the cutter with a table of reads and compares one string per case. Cut builds that
 * string, so it shows both where the keys are divided and after which read each came out. A
 * separate test covers throwing away a sequence that has only started.
 */
#include "door/serial/key_cutter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brellix {
namespace {

// Feeds `reads` one after another and gives every key out as soon as it is whole, each key
// followed by '|' and each read's end marked by '/'.
std::string Cut(const std::vector<std::string>& reads) {
  KeyCutter cutter;
  std::string out;
  for (const std::string& read : reads) {
    for (const char c : read) cutter.Append(static_cast<std::uint8_t>(c));
    while (auto key = cutter.NextKey()) out += *key + '|';
    // A slash with no key before it means the read left a sequence waiting: ESC [ 1, then ;5, then
    // C gives two bare slashes before the key.
    out += '/';
  }
  return out;
}

struct CutCase {
  const char* name;
  std::vector<std::string> reads;
  std::string expected;
};

class KeysCut : public ::testing::TestWithParam<CutCase> {};

TEST_P(KeysCut, Gives) { EXPECT_EQ(Cut(GetParam().reads), GetParam().expected); }

using namespace std::string_literals;

// In the over-long case ESC [ and 30 of the 40 ones fill the 32 bytes; the other 10 and the m are
// dropped, and Z is a key. The NUL case needs the s suffix, since a plain literal would stop at
// the zero byte.
INSTANTIATE_TEST_SUITE_P(
    KeyCutter, KeysCut,
    ::testing::Values(
        CutCase{"EveryByteOfAPacketIsAKey", {"6\r"}, "6|\r|/"},
        CutCase{"PastedLineIsItsKeys", {"ab\b\r"}, "a|b|\b|\r|/"},
        CutCase{"ArrowIsOneKey", {"\x1b[A1"}, "\x1b[A|1|/"},
        CutCase{"ArrowSplitOverTwoReadsWaits", {"1\x1b", "[A2"}, "1|/\x1b[A|2|/"},
        CutCase{"SequenceWithParametersSplit", {"\x1b[1", ";5", "C"}, "//\x1b[1;5C|/"},
        CutCase{"Ss3IsOneKey", {"\x1bO", "Px"}, "/\x1bOP|x|/"},
        CutCase{"EscThenLetterIsTwoKeys", {"\x1b", "a"}, "/\x1b|a|/"},
        CutCase{"EscEscIsTwoKeys", {"\x1b\x1b[B"}, "\x1b|\x1b[B|/"},
        CutCase{"BrokenSequenceEndsAtTheByteThatBreaksIt", {"\x1b[12\rA"}, "\x1b[12|\r|A|/"},
        CutCase{"HighBytesAreKeys", {"\x82\xc3\xa9"}, "\x82|\xc3|\xa9|/"},
        CutCase{"NulIsAKey", {"\0a"s}, "\0|a|/"s},
        CutCase{"OverLongSequenceIsDroppedToItsFinalByte",
                {"\x1b[" + std::string(40, '1') + "mZ"},
                "\x1b[" + std::string(30, '1') + "|Z|/"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KeyCutter, ClearThrowsAwayAStartedSequence) {
  KeyCutter cutter;
  for (const char c : std::string("\x1b[")) cutter.Append(static_cast<std::uint8_t>(c));
  EXPECT_FALSE(cutter.NextKey());
  cutter.Clear();
  // Had ESC [ survived the clear, this A would complete it and come out as a three-byte key.
  cutter.Append('A');
  EXPECT_EQ(cutter.NextKey(), "A");
}

}  // namespace
}  // namespace brellix
