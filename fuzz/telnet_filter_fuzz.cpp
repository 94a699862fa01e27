// Fuzz target: the telnet filter between a caller's socket or standard input and the door's
// receive ring, in both of its modes, over any bytes in reads of any size.
//
// However the bytes are split into reads, the filter keeps the same bytes (its state carries a
// command or a CR LF across reads); it never makes bytes (what it keeps is never longer than a
// read); and bytes that hold no CR, LF or DEL and, on a telnet line, no IAC (255) pass unchanged.
// With end-of-line only, the bytes kept are the bytes given without each LF or NUL that directly
// follows a CR, every other LF as CR and every DEL as BS. On a telnet line a byte 255 is kept
// only for an IAC IAC, and the answers to the client never hold more requests than it sent.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "door/serial/telnet_filter.h"
#include "fuzz/fuzz_check.h"

namespace brellix {
namespace {

std::vector<std::uint8_t> Filtered(TelnetFilter::Mode mode,
                                   const std::vector<std::vector<std::uint8_t>>& reads) {
  TelnetFilter filter(mode);
  filter.Offer();
  std::vector<std::uint8_t> kept;
  std::size_t given = 0;
  std::size_t answered = 0;
  for (std::vector<std::uint8_t> read : reads) {
    const std::size_t size = read.size();
    given += size;
    const std::size_t left = filter.Filter(read);
    FUZZ_CHECK(left <= size, "the filter never makes bytes");
    answered += filter.TakeAnswers().size();
    // Every answer is three bytes for a request of three bytes at least.
    FUZZ_CHECK(answered <= given, "no request is answered twice");
    kept.insert(kept.end(), read.begin(), read.begin() + static_cast<std::ptrdiff_t>(left));
  }
  return kept;
}

// The end-of-line rule alone, byte by byte.
std::vector<std::uint8_t> WithoutLineEndPartners(const std::vector<std::uint8_t>& bytes) {
  std::vector<std::uint8_t> kept;
  bool after_cr = false;
  for (std::uint8_t byte : bytes) {
    if (!(after_cr && (byte == '\n' || byte == 0))) {
      kept.push_back(byte == '\n' ? '\r' : byte == 127 ? '\b' : byte);
    }
    after_cr = byte == '\r';
  }
  return kept;
}

}  // namespace
}  // namespace brellix

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using brellix::TelnetFilter;
  FuzzedDataProvider in(data, size);
  const auto mode =
      in.ConsumeBool() ? TelnetFilter::Mode::kTelnet : TelnetFilter::Mode::kEndOfLineOnly;
  std::vector<std::vector<std::uint8_t>> reads;
  std::vector<std::uint8_t> all;
  while (in.remaining_bytes() > 0) {
    const std::string read = in.ConsumeRandomLengthString(64);
    reads.emplace_back(read.begin(), read.end());
    all.insert(all.end(), read.begin(), read.end());
  }
  const std::vector<std::uint8_t> kept = brellix::Filtered(mode, reads);
  FUZZ_CHECK(kept == brellix::Filtered(mode, {all}), "the split into reads changes nothing");

  bool plain = true;
  for (std::uint8_t byte : all) {
    if (byte == '\r' || byte == '\n' || byte == 127 ||
        (mode == TelnetFilter::Mode::kTelnet && byte == 255))
      plain = false;
  }
  if (plain) FUZZ_CHECK(kept == all, "plain bytes pass unchanged");
  if (mode == TelnetFilter::Mode::kEndOfLineOnly) {
    FUZZ_CHECK(kept == brellix::WithoutLineEndPartners(all), "only a CR's LF or NUL is dropped");
  } else {
    std::size_t escaped = 0;
    for (std::size_t i = 0; i + 1 < all.size(); ++i) {
      if (all[i] == 255 && all[i + 1] == 255) {
        ++escaped;
        ++i;
      }
    }
    std::size_t kept_iac = 0;
    for (std::uint8_t byte : kept) kept_iac += byte == 255;
    FUZZ_CHECK(kept_iac <= escaped, "a 255 is kept only for IAC IAC");
  }
  return 0;
}
