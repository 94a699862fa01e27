// Fuzz target: the decoder of the SysOp terminal's key bytes.
//
// The input is split into pieces of any size, appended one by one, each followed by taking every
// key there is. Whatever the bytes, only keys come out: a single byte (never NUL, which is the
// extended key 0, 3, nor DEL, which is Backspace), or NUL and the scan code of a key the PC
// has. No key is made from nothing (never more keys than bytes), the bytes held back
// while a sequence is incomplete stay few (a sequence that never ends is no reason to hoard), and
// how the bytes were split never changes the keys, except that an ESC at the very end of a piece
// is the Esc key only when nothing follows it yet.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "platform/key_decoder.h"

namespace brellix {
namespace {

// The PC scan codes the decoder may give for an extended key: NUL itself, F1-F10, Home, Up,
// Page Up, Left, Right, End, Down, Page Down, Insert, Delete, F11, F12.
const std::set<int> kScanCodes = {3,  59, 60, 61, 62, 63, 64, 65, 66, 67,  68, 71,
                                  72, 73, 75, 77, 79, 80, 81, 82, 83, 133, 134};

// More than any key's sequence: what the decoder may hold back while a sequence is incomplete.
constexpr std::size_t kMostPending = 64;

void CheckKey(const std::string& key) {
  FUZZ_CHECK(key.size() == 1 || key.size() == 2, "a key is one byte or NUL and a scan code");
  if (key.size() == 2) {
    FUZZ_CHECK(key[0] == '\0', "a two-byte key is an extended key");
    FUZZ_CHECK(kScanCodes.count(static_cast<unsigned char>(key[1])) == 1,
               "an extended key has a PC scan code");
  } else {
    FUZZ_CHECK(key[0] != '\0', "NUL comes as the extended key 0, 3");
    FUZZ_CHECK(key[0] != '\x7f', "DEL comes as Backspace");
  }
}

std::vector<std::string> Decode(const std::vector<std::string>& pieces) {
  KeyDecoder decoder;
  std::vector<std::string> keys;
  std::size_t bytes = 0;
  for (const std::string& piece : pieces) {
    decoder.Append(piece);
    bytes += piece.size();
    for (std::string key = decoder.NextKey(); !key.empty(); key = decoder.NextKey()) {
      CheckKey(key);
      keys.push_back(key);
    }
    FUZZ_CHECK(decoder.NextKey().empty(), "no key appears without new bytes");
    FUZZ_CHECK(keys.size() <= bytes, "no more keys than bytes");
    FUZZ_CHECK(decoder.Pending() <= kMostPending, "an incomplete sequence holds back few bytes");
  }
  return keys;
}

}  // namespace
}  // namespace brellix

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  std::vector<std::string> pieces;
  std::string whole;
  while (in.remaining_bytes() > 0) {
    pieces.push_back(in.ConsumeRandomLengthString(32));
    whole += pieces.back();
  }
  const std::vector<std::string> keys = brellix::Decode(pieces);
  const std::vector<std::string> at_once = brellix::Decode({whole});
  // A piece that ends in ESC gives the Esc key before the rest arrives; everything else decodes
  // the same whatever the split.
  bool esc_at_a_piece_end = false;
  for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
    if (pieces[i].ends_with('\x1b')) esc_at_a_piece_end = true;
  }
  if (!esc_at_a_piece_end) FUZZ_CHECK(keys == at_once, "the split never changes the keys");
  return 0;
}
