/*
 * Checks the compressor by unpacking its output with zlib's own inflate, and the header reader
 * with a table of values and expected answers. Gunzip is the independent reader: it accepts a
 * stream only when it ends properly and nothing follows it. Each table row is labelled in the
 * failure message, so a failing case can be told from the others.
 */
#include "web/gzip_coding.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

namespace brellix {
namespace {

// What a gzip reader makes of `stream` (the whole of it, or "" when it is no gzip stream).
std::string Gunzip(const std::string& stream) {
  z_stream z{};
  if (inflateInit2(&z, 15 + 16) != Z_OK) return "";
  std::string out(1 << 20, '\0');
  std::string all;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
  z.avail_in = static_cast<uInt>(stream.size());
  int result = Z_OK;
  // Inflate returns Z_OK while there is more to do, and each pass reuses the same buffer after its
  // bytes are appended. A stream cut short ends the loop with an error code once no progress is
  // possible.
  while (result == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    result = inflate(&z, Z_NO_FLUSH);
    all.append(out.data(), out.size() - z.avail_out);
  }
  // Input left over after the stream's end counts as a failure too.
  const bool whole = result == Z_STREAM_END && z.avail_in == 0;
  inflateEnd(&z);
  return whole ? all : "";
}

TEST(GzipBytes, AGzipReaderGetsEveryByteBackAndASquareWaveShrinks) {
  std::string wave;
  // The explicit length 2 keeps the leading zero byte, at which a plain literal would end. The
  // level changes every 25 pairs, and 200000 pairs make 400000 bytes.
  for (int i = 0; i < 200000; ++i) wave += std::string((i / 25) % 2 ? "\x00\x40" : "\x00\xc0", 2);
  std::string every;
  for (int b = 0; b < 256; ++b) every += static_cast<char>(b);
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {{"nothing", ""}, {"one byte", "x"}, {"every byte", every}, {"a square wave", wave}};
  for (const auto& [name, bytes] : cases) {
    const std::optional<std::string> made = GzipBytes(bytes);
    ASSERT_TRUE(made.has_value()) << name;
    ASSERT_GE(made->size(), 2u) << name;
    EXPECT_EQ(static_cast<unsigned char>((*made)[0]), 0x1f) << name << ": the gzip magic";
    EXPECT_EQ(static_cast<unsigned char>((*made)[1]), 0x8b) << name;
    EXPECT_EQ(Gunzip(*made), bytes) << name;
  }
  // For 400000 bytes of wave the stream must stay below 20000.
  EXPECT_LT(GzipBytes(wave)->size() * 20, wave.size()) << "a tune's sound is worth compressing";
}

TEST(AcceptsGzip, GzipWithAWeightAboveZeroOrAStarWithoutGzipNamed) {
  const struct {
    const char* header;
    bool takes;
  } cases[] = {
      {"", false},
      {"identity", false},
      {"gzip", true},
      {"gzip, deflate, br, zstd", true},  // what Chromium sends
      {"GZIP", true},
      {"x-gzip", true},
      {"br;q=1.0, gzip;q=0.5", true},
      {"gzip;q=0", false},
      {"gzip; q=0.000", false},
      {"gzip;Q=0.001", true},
      {"*", true},
      {"*;q=0", false},
      {"gzip;q=0, *", false},
      {"*, gzip;q=0", false},
      {"gzip;q=0, gzip", false},
      {"deflate, br", false},
      {"gzipper", false},
      {"gzip;q=2", false},      // no weight: counts for nothing
      {"gzip;q=1.5", false},    // no weight
      {"gzip;level=9", false},  // no weight
      {" \tgzip\t ; q=1 ", true},
      {",,,", false},
  };
  for (const auto& [header, takes] : cases) {
    EXPECT_EQ(AcceptsGzip(header), takes) << '"' << header << '"';
  }
}

}  // namespace
}  // namespace brellix
