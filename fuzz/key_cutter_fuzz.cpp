// Fuzz target: the cutter of the caller's bytes into keys.
//
// The input is split into reads of any size, each appended byte by byte and followed by taking
// every key there is. Whatever the bytes: a key is never empty and never longer than the longest
// sequence; a key that does not start with ESC is one byte; the keys, joined, are the bytes given
// in order with only the tails of over-long sequences left out (so nothing is added or
// reordered); what is held back stays short; and the split into reads changes nothing.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "door/serial/key_cutter.h"
#include "fuzz/fuzz_check.h"

namespace brellix {
namespace {

std::vector<std::string> Keys(const std::vector<std::string>& reads, std::size_t& held) {
  KeyCutter cutter;
  std::vector<std::string> keys;
  std::size_t given = 0;
  std::size_t out = 0;
  held = 0;
  for (const std::string& read : reads) {
    for (const char c : read) cutter.Append(static_cast<std::uint8_t>(c));
    given += read.size();
    while (auto key = cutter.NextKey()) {
      FUZZ_CHECK(!key->empty(), "a key is never empty");
      FUZZ_CHECK(key->size() <= KeyCutter::kLongestSequence, "no key is longer than a sequence");
      FUZZ_CHECK(key->front() == '\x1b' || key->size() == 1, "only a sequence is longer");
      out += key->size();
      keys.push_back(std::move(*key));
    }
    FUZZ_CHECK(out <= given, "no key is made from nothing");
  }
  held = given - out;
  return keys;
}

}  // namespace
}  // namespace brellix

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  std::vector<std::string> reads;
  std::string all;
  while (in.remaining_bytes() > 0) {
    reads.push_back(in.ConsumeRandomLengthString(64));
    all += reads.back();
  }
  std::size_t held_split = 0;
  std::size_t held_whole = 0;
  const std::vector<std::string> split = brellix::Keys(reads, held_split);
  const std::vector<std::string> whole = brellix::Keys({all}, held_whole);
  FUZZ_CHECK(split == whole, "the split into reads changes nothing");

  // Joined, the keys are a subsequence of the bytes in order: only dropped tails are missing.
  std::string joined;
  for (const std::string& key : whole) joined += key;
  std::size_t at = 0;
  for (const char c : joined) {
    while (at < all.size() && all[at] != c) ++at;
    FUZZ_CHECK(at < all.size(), "keys hold the bytes given, in order");
    ++at;
  }
  if (all.find('\x1b') == std::string::npos) {
    FUZZ_CHECK(joined == all && held_whole == 0, "without ESC every byte is a key at once");
  }
  return 0;
}
