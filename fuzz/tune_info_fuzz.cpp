// Fuzz target: every reader behind `tunetool info`, over any file (a native tune program, a bare
// block, a DOS image, or anything else a SysOp points it at).
//
// LocateTuneBlock finds a block exactly when one can be read from the file: what it gives lies
// inside the file where it says, reads as a whole block, and is the trailer's block when it says
// so; when it finds none, no "PPINFO*" in the file starts a whole block and the trailer names
// none. `tunetool info` on the file then ends 0 with a report, or 1 with one line saying so; the
// report and the message hold no control byte but line ends, so no byte of a file can act on
// the SysOp's terminal.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/text_checks.h"
#include "tools/tune_info.h"
#include "tools/tunetool.h"
#include "tunes/tune_block.h"
#include "tunes/tune_program.h"

namespace brellix {
namespace {

bool AnyWholeBlock(std::span<const std::uint8_t> file) {
  for (std::size_t at = 0; at + kTuneBlockTag.size() <= file.size(); ++at) {
    if (ParseTuneBlock(file.subspan(at))) return true;
  }
  return false;
}

void CheckLocate(std::span<const std::uint8_t> file) {
  const auto located = LocateTuneBlock(file);
  const auto by_trailer = FindTuneBlock(file);
  const bool trailer_block = by_trailer && ParseTuneBlock(*by_trailer);
  if (!located) {
    FUZZ_CHECK(!trailer_block, "a whole block named by the trailer is found");
    FUZZ_CHECK(!AnyWholeBlock(file), "a whole block anywhere in the file is found");
    return;
  }
  FUZZ_CHECK(located->offset <= file.size() &&
                 located->bytes.size() <= file.size() - located->offset &&
                 located->bytes.data() == file.data() + located->offset,
             "the block lies in the file where it is said to");
  const auto block = ParseTuneBlock(located->bytes);
  FUZZ_CHECK(block && block->bytes.size() == located->bytes.size(), "the block is whole");
  FUZZ_CHECK(located->by_trailer == trailer_block, "the trailer's block comes first");
  if (located->by_trailer) {
    FUZZ_CHECK(located->bytes.data() == by_trailer->data(), "the block the trailer names");
  }
  CountSafeText(DescribeTune(*block), "\n");
}

void CheckInfo(std::span<const std::uint8_t> file) {
  static const std::string path = "/tmp/tune_info_fuzz." + std::to_string(getpid());
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()),
              static_cast<std::streamsize>(file.size()));
    FUZZ_CHECK(out.good(), "the scratch file is written");
  }
  std::ostringstream out, err;
  const std::vector<std::string> args = {"info", path};
  const int status = RunTuneTool(args, "/nonexistent/tunetool", out, err);
  const bool found = LocateTuneBlock(file).has_value();
  FUZZ_CHECK(status == (found ? 0 : 1), "info ends 0 with a block and 1 without");
  FUZZ_CHECK(found ? err.str().empty() : out.str().empty(), "a report or a message, not both");
  const std::string report = out.str(), message = err.str();
  if (!found) FUZZ_CHECK(std::count(message.begin(), message.end(), '\n') == 1, "one line");
  CountSafeText(report, "\n");
  CountSafeText(message, "\n");
}

}  // namespace
}  // namespace brellix

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> file(data, size);
  brellix::CheckLocate(file);
  brellix::CheckInfo(file);
  return 0;
}
