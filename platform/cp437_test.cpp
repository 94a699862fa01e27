/*
 * Checks the glyph table at chosen bytes, then sweeps it for control bytes and for a full round
 * trip through both functions.
 */
#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string_view>

namespace brellix {
namespace {

TEST(Cp437Test, DrawsThePcGlyphs) {
  struct Case {
    unsigned char byte;
    const char* glyph;
  };
  const Case cases[] = {
      {0x00, " "}, {0x01, "☺"}, {0x07, "•"}, {0x0C, "♀"}, {0x1B, "←"},
      {'A', "A"},  {'~', "~"},  {0x7F, "⌂"}, {0x80, "Ç"}, {0xB0, "░"},
      {0xC9, "╔"}, {0xCD, "═"}, {0xE1, "ß"}, {0xFE, "■"}, {0xFF, "\u00a0"},
  };
  for (const Case& c : cases) EXPECT_EQ(Cp437Glyph(c.byte), c.glyph) << int{c.byte};
}

TEST(Cp437Test, NoGlyphCarriesAControlByte) {
  for (int byte = 0; byte < 256; ++byte) {
    for (char c : Cp437Glyph(static_cast<unsigned char>(byte))) {
      // Where char is signed, a UTF-8 byte such as 0xE2 is negative and would wrongly count as
      // below 0x20 without this cast.
      auto u = static_cast<unsigned char>(c);
      EXPECT_FALSE(u < 0x20 || u == 0x7F) << "byte " << byte;
    }
  }
}

TEST(Cp437Test, TypedCharactersMapBackToTheirByte) {
  EXPECT_EQ(Cp437FromCodePoint(U'A'), 'A');
  EXPECT_EQ(Cp437FromCodePoint(U'é'), 0x82);
  EXPECT_EQ(Cp437FromCodePoint(U'╝'), 0xBC);
  // The euro sign has no glyph in the table, so the search runs through to -1.
  EXPECT_EQ(Cp437FromCodePoint(U'€'), -1);
  // Every byte but 0 (drawn as a blank, like the space) leads back to itself.
  for (int byte = 1; byte < 256; ++byte) {
    // The glyph is decoded here separately, by its length, so the expected code point does not
    // come from the function under test.
    std::string_view glyph = Cp437Glyph(static_cast<unsigned char>(byte));
    auto at = [&](std::size_t i) {
      return static_cast<char32_t>(static_cast<unsigned char>(glyph[i]));
    };
    char32_t cp = glyph.size() == 1   ? at(0)
                  : glyph.size() == 2 ? (at(0) & 0x1F) << 6 | (at(1) & 0x3F)
                                      : (at(0) & 0x0F) << 12 | (at(1) & 0x3F) << 6 | (at(2) & 0x3F);
    EXPECT_EQ(Cp437FromCodePoint(cp), byte);
  }
}

}  // namespace
}  // namespace brellix
