// Fuzz target: what brellix-console lets through from a console socket to the SysOp's terminal.
//
// Over any bytes in reads of any size: the output is the same however the bytes are split, and
// it is made only of printable UTF-8 characters, LF, CR and CSI sequences of digits and ';'
// ending in 'm', 'H', 'J' or 'r', the door's own rendering: no other escape sequence and no
// other control byte ever reaches the terminal.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/client/door_output_filter.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/text_checks.h"

namespace brellix {
namespace {

void CheckOnlyTheScreensOwn(std::string_view out) {
  while (!out.empty()) {
    if (out[0] != '\x1b') {
      const std::size_t length = SafeCharacterLength(out, "\n\r");
      FUZZ_CHECK(length != 0, "only printable characters, LF and CR outside sequences");
      out.remove_prefix(length);
      continue;
    }
    FUZZ_CHECK(out.size() >= 3 && out[1] == '[', "only CSI sequences");
    std::size_t end = 2;
    while (end < out.size() && ((out[end] >= '0' && out[end] <= '9') || out[end] == ';')) ++end;
    FUZZ_CHECK(
        end < out.size() && std::string_view("mHJr").find(out[end]) != std::string_view::npos,
        "only the screen's own finals");
    out.remove_prefix(end + 1);
  }
}

}  // namespace
}  // namespace brellix

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brellix;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string whole = DoorOutputFilter().Pass(bytes);
  CheckOnlyTheScreensOwn(whole);

  FuzzedDataProvider split(data, size);
  DoorOutputFilter filter;
  std::string pieces;
  std::size_t at = 0;
  while (at < size) {
    const std::size_t length =
        std::min<std::size_t>(size - at, 1 + split.ConsumeIntegralInRange<std::size_t>(0, 15));
    pieces += filter.Pass(bytes.substr(at, length));
    at += length;
  }
  FUZZ_CHECK(pieces == whole, "the same output however the bytes are split");
  return 0;
}
