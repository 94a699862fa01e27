// Bytes that look random and are the same on every run and machine, for the runs that feed the
// door junk: a failure replays as it came.
//
// PseudoRandomBytes gives `size` bytes from a linear congruential generator started at `seed`
// (each byte bits 16 to 23 of the next state), leaving out every byte in `left_out` (such a
// byte is dropped and the next one drawn).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace brellix::e2e {

inline std::string PseudoRandomBytes(std::size_t size, unsigned seed, std::string_view left_out) {
  std::string bytes;
  unsigned state = seed;
  while (bytes.size() < size) {
    state = state * 1103515245u + 12345u;
    const char c = static_cast<char>((state >> 16) & 0xff);
    if (left_out.find(c) == std::string_view::npos) bytes += c;
  }
  return bytes;
}

}  // namespace brellix::e2e
