// tunetool: inspect, render and build tune programs (see tools/tunetool.h).
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "platform/standard_descriptors.h"
#include "tools/tunetool.h"

int main(int argc, char** argv) {
  brellix::OpenClosedStandardDescriptors();
  std::vector<std::string> args(argv + 1, argv + argc);
  std::error_code ignored;
  // With an error code, a failed read_symlink gives an empty path instead of throwing, and the
  // next line then falls back to the name the program was started by.
  std::string self = std::filesystem::read_symlink("/proc/self/exe", ignored).string();
  if (self.empty()) self = argv[0];
  return brellix::RunTuneTool(args, self, std::cout, std::cerr);
}
