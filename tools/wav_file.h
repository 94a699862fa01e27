// A 16-bit mono PCM WAV file in memory: the 44-byte RIFF header, then the samples
// little-endian. Nothing else is written; the caller saves the bytes.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace brellix {

std::vector<std::uint8_t> MakeWav(std::span<const std::int16_t> samples, int sample_rate);

}  // namespace brellix
