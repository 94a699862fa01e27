/*
 * Translates between PC bytes and Unicode with a table built wholly at compile time. Packed copies
 * the readable kGlyphTexts into kGlyphs, and a static_assert checks the lengths that both the copy
 * and the lookups depend on. Cp437Glyph is a plain index into kGlyphs; Cp437FromCodePoint has no
 * table of its own but decodes the glyphs one by one until one matches, so the two directions
 * cannot drift apart.
 */
#include "platform/cp437.h"

#include <array>

namespace brellix {
namespace {

// The glyph of every byte, as the PC's text screen draws it, in UTF-8. Byte 0 draws as a blank.
// Read only while compiling: the program carries kGlyphs below.
constexpr std::array<std::string_view, 256> kGlyphTexts = {
    "\x20",         "\xe2\x98\xba", "\xe2\x98\xbb", "\xe2\x99\xa5", "\xe2\x99\xa6", "\xe2\x99\xa3",
    "\xe2\x99\xa0", "\xe2\x80\xa2", "\xe2\x97\x98", "\xe2\x97\x8b", "\xe2\x97\x99", "\xe2\x99\x82",
    "\xe2\x99\x80", "\xe2\x99\xaa", "\xe2\x99\xab", "\xe2\x98\xbc", "\xe2\x96\xba", "\xe2\x97\x84",
    "\xe2\x86\x95", "\xe2\x80\xbc", "\xc2\xb6",     "\xc2\xa7",     "\xe2\x96\xac", "\xe2\x86\xa8",
    "\xe2\x86\x91", "\xe2\x86\x93", "\xe2\x86\x92", "\xe2\x86\x90", "\xe2\x88\x9f", "\xe2\x86\x94",
    "\xe2\x96\xb2", "\xe2\x96\xbc", "\x20",         "\x21",         "\x22",         "\x23",
    "\x24",         "\x25",         "\x26",         "\x27",         "\x28",         "\x29",
    "\x2a",         "\x2b",         "\x2c",         "\x2d",         "\x2e",         "\x2f",
    "\x30",         "\x31",         "\x32",         "\x33",         "\x34",         "\x35",
    "\x36",         "\x37",         "\x38",         "\x39",         "\x3a",         "\x3b",
    "\x3c",         "\x3d",         "\x3e",         "\x3f",         "\x40",         "\x41",
    "\x42",         "\x43",         "\x44",         "\x45",         "\x46",         "\x47",
    "\x48",         "\x49",         "\x4a",         "\x4b",         "\x4c",         "\x4d",
    "\x4e",         "\x4f",         "\x50",         "\x51",         "\x52",         "\x53",
    "\x54",         "\x55",         "\x56",         "\x57",         "\x58",         "\x59",
    "\x5a",         "\x5b",         "\x5c",         "\x5d",         "\x5e",         "\x5f",
    "\x60",         "\x61",         "\x62",         "\x63",         "\x64",         "\x65",
    "\x66",         "\x67",         "\x68",         "\x69",         "\x6a",         "\x6b",
    "\x6c",         "\x6d",         "\x6e",         "\x6f",         "\x70",         "\x71",
    "\x72",         "\x73",         "\x74",         "\x75",         "\x76",         "\x77",
    "\x78",         "\x79",         "\x7a",         "\x7b",         "\x7c",         "\x7d",
    "\x7e",         "\xe2\x8c\x82", "\xc3\x87",     "\xc3\xbc",     "\xc3\xa9",     "\xc3\xa2",
    "\xc3\xa4",     "\xc3\xa0",     "\xc3\xa5",     "\xc3\xa7",     "\xc3\xaa",     "\xc3\xab",
    "\xc3\xa8",     "\xc3\xaf",     "\xc3\xae",     "\xc3\xac",     "\xc3\x84",     "\xc3\x85",
    "\xc3\x89",     "\xc3\xa6",     "\xc3\x86",     "\xc3\xb4",     "\xc3\xb6",     "\xc3\xb2",
    "\xc3\xbb",     "\xc3\xb9",     "\xc3\xbf",     "\xc3\x96",     "\xc3\x9c",     "\xc2\xa2",
    "\xc2\xa3",     "\xc2\xa5",     "\xe2\x82\xa7", "\xc6\x92",     "\xc3\xa1",     "\xc3\xad",
    "\xc3\xb3",     "\xc3\xba",     "\xc3\xb1",     "\xc3\x91",     "\xc2\xaa",     "\xc2\xba",
    "\xc2\xbf",     "\xe2\x8c\x90", "\xc2\xac",     "\xc2\xbd",     "\xc2\xbc",     "\xc2\xa1",
    "\xc2\xab",     "\xc2\xbb",     "\xe2\x96\x91", "\xe2\x96\x92", "\xe2\x96\x93", "\xe2\x94\x82",
    "\xe2\x94\xa4", "\xe2\x95\xa1", "\xe2\x95\xa2", "\xe2\x95\x96", "\xe2\x95\x95", "\xe2\x95\xa3",
    "\xe2\x95\x91", "\xe2\x95\x97", "\xe2\x95\x9d", "\xe2\x95\x9c", "\xe2\x95\x9b", "\xe2\x94\x90",
    "\xe2\x94\x94", "\xe2\x94\xb4", "\xe2\x94\xac", "\xe2\x94\x9c", "\xe2\x94\x80", "\xe2\x94\xbc",
    "\xe2\x95\x9e", "\xe2\x95\x9f", "\xe2\x95\x9a", "\xe2\x95\x94", "\xe2\x95\xa9", "\xe2\x95\xa6",
    "\xe2\x95\xa0", "\xe2\x95\x90", "\xe2\x95\xac", "\xe2\x95\xa7", "\xe2\x95\xa8", "\xe2\x95\xa4",
    "\xe2\x95\xa5", "\xe2\x95\x99", "\xe2\x95\x98", "\xe2\x95\x92", "\xe2\x95\x93", "\xe2\x95\xab",
    "\xe2\x95\xaa", "\xe2\x94\x98", "\xe2\x94\x8c", "\xe2\x96\x88", "\xe2\x96\x84", "\xe2\x96\x8c",
    "\xe2\x96\x90", "\xe2\x96\x80", "\xce\xb1",     "\xc3\x9f",     "\xce\x93",     "\xcf\x80",
    "\xce\xa3",     "\xcf\x83",     "\xc2\xb5",     "\xcf\x84",     "\xce\xa6",     "\xce\x98",
    "\xce\xa9",     "\xce\xb4",     "\xe2\x88\x9e", "\xcf\x86",     "\xce\xb5",     "\xe2\x88\xa9",
    "\xe2\x89\xa1", "\xc2\xb1",     "\xe2\x89\xa5", "\xe2\x89\xa4", "\xe2\x8c\xa0", "\xe2\x8c\xa1",
    "\xc3\xb7",     "\xe2\x89\x88", "\xc2\xb0",     "\xe2\x88\x99", "\xc2\xb7",     "\xe2\x88\x9a",
    "\xe2\x81\xbf", "\xc2\xb2",     "\xe2\x96\xa0", "\xc2\xa0"};

// The same glyphs held in place (at most three bytes each) rather than as pointers, so the table
// is read-only data shared by every door instead of a page each door must relocate at start.
struct PackedGlyph {
  // There is no terminating zero: a three-byte glyph fills the array, and `size` alone says where
  // the text ends. Each entry takes 4 bytes, so the table takes 1024.
  char bytes[3];
  unsigned char size;
};

// Entries start zeroed, so the bytes after a shorter glyph stay 0. For byte 0x82 the text C3 A9
// gives bytes C3, A9, 0 and size 2.
constexpr std::array<PackedGlyph, 256> Packed() {
  std::array<PackedGlyph, 256> packed{};
  for (std::size_t i = 0; i < packed.size(); ++i) {
    const std::string_view text = kGlyphTexts[i];
    for (std::size_t j = 0; j < text.size(); ++j) packed[i].bytes[j] = text[j];
    packed[i].size = static_cast<unsigned char>(text.size());
  }
  return packed;
}

constexpr std::array<PackedGlyph, 256> kGlyphs = Packed();
// Three bytes is all PackedGlyph can hold, and Cp437FromCodePoint reads glyph[0] without checking
// for an empty text. A table edit that broke either rule stops the build here.
static_assert([] {
  for (std::string_view text : kGlyphTexts) {
    if (text.empty() || text.size() > 3) return false;
  }
  return true;
}());

}  // namespace

// The view points into the static table, so it stays valid for the whole run, but it is not
// zero-terminated and must be used with its length. Every byte value has an entry, so the index
// needs no range check.
std::string_view Cp437Glyph(unsigned char byte) {
  const PackedGlyph& glyph = kGlyphs[byte];
  return {glyph.bytes, glyph.size};
}

int Cp437FromCodePoint(char32_t code_point) {
  // Printable ASCII is the same in both sets, so 'A' (0x41) returns 0x41 without a search. 0x7F is
  // left out because the PC draws a house for that byte, not the control character.
  if (code_point >= 0x20 && code_point < 0x7F) return static_cast<int>(code_point);
  // Byte 0 is skipped because its glyph is a blank too; a typed space has already returned 0x20
  // above. With printable ASCII also passed over, at most 160 glyphs are decoded per call.
  for (int byte = 1; byte < 256; ++byte) {
    if (byte >= 0x20 && byte < 0x7F) continue;
    std::string_view glyph = Cp437Glyph(static_cast<unsigned char>(byte));
    char32_t decoded = 0;
    auto lead = static_cast<unsigned char>(glyph[0]);
    if (glyph.size() == 2) {
      // Two bytes carry 5 and 6 bits: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9, the code point of
      // byte 0x82.
      decoded = ((lead & 0x1Fu) << 6) | (static_cast<unsigned char>(glyph[1]) & 0x3Fu);
    } else if (glyph.size() == 3) {
      // Three bytes carry 4, 6 and 6 bits: E2 98 BA gives 0x2000 | 0x600 | 0x3A = 0x263A, the face
      // of byte 1.
      decoded = ((lead & 0x0Fu) << 12) | ((static_cast<unsigned char>(glyph[1]) & 0x3Fu) << 6) |
                (static_cast<unsigned char>(glyph[2]) & 0x3Fu);
    } else {
      decoded = lead;
    }
    if (decoded == code_point) return byte;
  }
  // Control characters end here as well: a carriage return (0x0D) is not the glyph of byte 0x0D,
  // which is a musical note.
  return -1;
}

}  // namespace brellix
