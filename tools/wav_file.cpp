/*
 * Builds a complete WAV file in one vector by appending the header fields and then the samples
 * strictly in file order, so the order of the calls is the file format.
 */
#include "tools/wav_file.h"

#include <string_view>

namespace brellix {

std::vector<std::uint8_t> MakeWav(std::span<const std::int16_t> samples, int sample_rate) {
  std::vector<std::uint8_t> out;
  out.reserve(44 + samples.size() * 2);
  auto text = [&](std::string_view s) {
    for (char c : s) out.push_back(static_cast<std::uint8_t>(c));
  };
  // Appends the low `bytes` bytes of value, lowest first, so the result is the same on a host of
  // either byte order.
  auto number = [&](std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back((value >> (8 * i)) & 0xFF);
  };
  const auto data_size = static_cast<std::uint32_t>(samples.size() * 2);
  text("RIFF");
  // Counts everything after this field: 100 samples give 36 + 200 = 236.
  number(36 + data_size, 4);
  text("WAVE");
  text("fmt ");
  number(16, 4);                                           // format chunk size
  number(1, 2);                                            // PCM
  number(1, 2);                                            // mono
  number(static_cast<std::uint32_t>(sample_rate), 4);      // samples per second
  number(static_cast<std::uint32_t>(sample_rate) * 2, 4);  // bytes per second
  number(2, 2);                                            // bytes per sample frame
  number(16, 2);                                           // bits per sample
  text("data");
  number(data_size, 4);
  for (std::int16_t sample : samples) number(static_cast<std::uint16_t>(sample), 2);
  return out;
}

}  // namespace brellix
