// The four delivered tunes, compiled from their committed sources, against their figures.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tunes/tune_block.h"
#include "tunes/tune_compiler.h"

namespace brellix {
namespace {

std::vector<std::uint8_t> CompileSource(const std::string& name) {
  std::ifstream in(std::string(BRELLIX_TUNE_SOURCE_DIR) + "/" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  TuneCompileResult result = CompileTune(text.str());
  EXPECT_TRUE(result.ok()) << name << ": " << result.error;
  return result.block;
}

}  // namespace
}  // namespace brellix
