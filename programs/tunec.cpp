// tunec SOURCE OUT.blk: compiles a tune source into a tune block file at build time.
#include <cstdio>
#include <string>

#include "platform/byte_file.h"
#include "tunes/tune_compiler.h"

int main(int argc, char** argv) {
  const std::string first = argc > 1 ? argv[1] : "";
  if (argc == 2 && (first == "-h" || first == "--help")) {
    std::printf("usage: tunec SOURCE OUT.blk\nCompiles a tune source into a tune block file.\n");
    return 0;
  }
  if (argc == 2 && (first == "-V" || first == "--version")) {
    std::printf("tunec (Brellix) 2.00\n");
    return 0;
  }
  // Wrong usage ends with 2 and a failed read, compile or write with 1, so a build script can tell
  // them apart.
  if (argc != 3) {
    std::fprintf(stderr, "usage: tunec SOURCE OUT.blk\n");
    return 2;
  }
  std::string error;
  auto source = brellix::ReadWholeFile(argv[1], error);
  if (!source) {
    std::fprintf(stderr, "tunec: %s\n", error.c_str());
    return 1;
  }
  // Nothing is written until the compile has succeeded, so a bad source leaves an existing OUT.blk
  // as it was.
  auto result = brellix::CompileTune(std::string(source->begin(), source->end()));
  if (!result.ok()) {
    // The first five characters of the message are cut off. CompileTune must give at least that
    // many, since substr throws when it starts past the end.
    std::fprintf(stderr, "%s:%s\n", argv[1], result.error.substr(5).c_str());
    return 1;
  }
  error = brellix::WriteFileAtomically(argv[2], result.block, false);
  if (!error.empty()) {
    std::fprintf(stderr, "tunec: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
