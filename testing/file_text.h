// FileText: a whole file's bytes as a string, for tests that check what a program wrote; "" when
// the file cannot be read.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace brellix::testing {

inline std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace brellix::testing
