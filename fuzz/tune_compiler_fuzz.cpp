// Fuzz target: the tune source compiler, over any text a SysOp might download and build.
//
// Compiling gives exactly one of a block and an error, the same every time. A block reads back
// as a whole tune block with no byte left over; a stored banner is lines of 80 characters and
// "$" with no "$" or control byte inside; the note count is the records that follow. An error is
// "line N: ..." with N a line of the source, and holds no control byte, so printing it cannot
// act on the SysOp's terminal.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "fuzz/text_checks.h"
#include "tunes/tune_block.h"
#include "tunes/tune_compiler.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brellix;
  const std::string_view source(reinterpret_cast<const char*>(data), size);
  const TuneCompileResult result = CompileTune(source);
  const TuneCompileResult again = CompileTune(source);
  FUZZ_CHECK(result.block == again.block && result.error == again.error, "the same every time");

  if (!result.ok()) {
    FUZZ_CHECK(result.block.empty(), "an error gives no block, not even part of one");
    FUZZ_CHECK(result.error.starts_with("line "), "an error names its line");
    const std::size_t colon = result.error.find(": ");
    FUZZ_CHECK(colon != std::string::npos && colon > 5, "\"line N: what is wrong\"");
    const std::string number = result.error.substr(5, colon - 5);
    FUZZ_CHECK(
        std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }),
        "the line is a number");
    const std::size_t lines =
        static_cast<std::size_t>(std::count(source.begin(), source.end(), '\n')) + 1;
    FUZZ_CHECK(number.size() <= 9 && std::stoul(number) >= 1 && std::stoul(number) <= lines,
               "the line named is one of the source");
    CountSafeText(result.error, "");
    return 0;
  }

  const auto block = ParseTuneBlock(result.block);
  FUZZ_CHECK(block.has_value(), "the block reads back");
  FUZZ_CHECK(block->bytes.size() == result.block.size(), "no byte after the last record");
  FUZZ_CHECK(block->NoteCount >= 1, "a tune has notes");
  if (block->BannerFlag == 1) {
    for (std::size_t at = 0; at < block->banner.size(); at += kBannerLineSize) {
      const auto line = block->banner.subspan(at, kBannerLineSize);
      FUZZ_CHECK(line[80] == '$', "a banner line ends in \"$\"");
      for (std::size_t i = 0; i < 80; ++i) {
        FUZZ_CHECK(line[i] != '$' && line[i] >= 32 && line[i] != 127,
                   "a banner line holds 80 characters of the PC's set");
      }
    }
  }
  return 0;
}
