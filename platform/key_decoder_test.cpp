/*
 * Checks KeyDecoder by feeding it terminal bytes in chosen pieces and comparing the keys that come
 * out. The table at the end supplies bytes and expected keys to one parameterized test, which runs
 * each row through a fresh decoder. A separate test watches how many bytes stay held while a
 * sequence never ends.
 */
#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace brellix {
namespace {

std::vector<std::string> KeysOf(const std::vector<std::string>& pieces) {
  KeyDecoder decoder;
  std::vector<std::string> keys;
  for (const std::string& piece : pieces) {
    decoder.Append(piece);
    // Drained after each piece, so where a case splits its bytes matters: an ESC ending a piece
    // comes out at once as the Esc key, while ESC [ waits. An extended key starts with NUL but is
    // not empty, so it does not stop the loop.
    for (std::string key = decoder.NextKey(); !key.empty(); key = decoder.NextKey()) {
      keys.push_back(key);
    }
  }
  return keys;
}

std::string Ext(int scan) { return std::string(1, '\0') + static_cast<char>(scan); }

struct DecodeCase {
  const char* name;
  std::vector<std::string> pieces;
  std::vector<std::string> keys;
};

// Found by GoogleTest through argument-dependent lookup, so a failure shows the case's name.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class KeyDecoderTest : public testing::TestWithParam<DecodeCase> {};

TEST_P(KeyDecoderTest, GivesThePcKeys) { EXPECT_EQ(KeysOf(GetParam().pieces), GetParam().keys); }

// A terminal (or whatever sits on the SysOp's standard input) that sends a sequence without end
// must not make the decoder hold its bytes without end.
TEST(KeyDecoder, HoldsBackLittleOfASequenceThatNeverEnds) {
  KeyDecoder decoder;
  decoder.Append("\x1b[");
  for (int i = 0; i < 10000; ++i) {
    decoder.Append("1;");
    EXPECT_EQ(decoder.NextKey(), "");
    // Held bytes grow by two to 32; at 34 the decoder drops them all and then discards each new
    // pair on arrival.
    ASSERT_LE(decoder.Pending(), 34u);
  }
  // The final byte '~' closes the dropped sequence, so 'a' is a key again.
  decoder.Append("~a");
  EXPECT_EQ(decoder.NextKey(), "a");
  EXPECT_EQ(decoder.Pending(), 0u);
}

// The names become test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyDecoderTest,
    testing::Values(DecodeCase{"PlainBytesAndBackspace", {"ab\x7f\r"}, {"a", "b", "\b", "\r"}},
                    DecodeCase{"ArrowSplitAcrossPieces", {"\x1b[", "1;", "5A"}, {Ext(72)}},
                    DecodeCase{"DeleteAndF5", {"\x1b[3~\x1b[15~"}, {Ext(83), Ext(63)}},
                    DecodeCase{"UnknownSequenceDroppedWhole", {"\x1b[99zq"}, {"q"}},
                    DecodeCase{"SgrAndTitleNeverComeOutAsBytes",
                               {"\x1b[31m\x1b]0;x\x07"},
                               {"\x1b", "]", "0", ";", "x", "\x07"}},
                    DecodeCase{"Utf8ToCp437AndSplit", {"\xc3", "\xa9"}, {"\x82"}},
                    // An overlong '/' or 'A' and a surrogate are no keys.
                    DecodeCase{"OverlongAndSurrogateDropped",
                               {"\xe0\x80\xaf", "\xf0\x80\x81", "\x81", "\xed\xa0\x80z"},
                               {"z"}},
                    DecodeCase{"NulIsExtended3", {std::string(1, '\0')}, {Ext(3)}},
                    DecodeCase{"PartialSequenceWaits", {"\x1b["}, {}},
                    DecodeCase{"EndlessSequenceDroppedToItsEnd",
                               {"\x1b[", std::string(40, '1'), std::string(500, ';'), "5~x"},
                               {"x"}},
                    DecodeCase{
                        "OverLongSequenceDroppedHoweverItArrives",
                        {"\x1b[" + std::string(40, ';') + "A\x1b[", std::string(40, ';'), "Aq"},
                        {"q"}},
                    DecodeCase{"EndlessSequenceBrokenOffByAnotherKey",
                               {"\x1b[" + std::string(100, '1') + "\x1b[Aq"},
                               {Ext(72), "q"}}),
    [](const testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brellix
