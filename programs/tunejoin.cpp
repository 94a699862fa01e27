// tunejoin PLAYER BLOCK OUT: makes a tune program from the player and a compiled tune block.
#include <cstdio>
#include <string>

#include "platform/byte_file.h"
#include "tunes/tune_block.h"
#include "tunes/tune_program.h"

int main(int argc, char** argv) {
  const std::string first = argc > 1 ? argv[1] : "";
  if (argc == 2 && (first == "-h" || first == "--help")) {
    std::printf(
        "usage: tunejoin PLAYER BLOCK OUT\nMakes a tune program of a player and a block.\n");
    return 0;
  }
  if (argc == 2 && (first == "-V" || first == "--version")) {
    std::printf("tunejoin (Brellix) 2.00\n");
    return 0;
  }
  if (argc != 4) {
    std::fprintf(stderr, "usage: tunejoin PLAYER BLOCK OUT\n");
    return 2;
  }
  std::string error;
  auto player = brellix::ReadWholeFile(argv[1], error);
  // The block is read only once the player has been, so error still holds the player's failure
  // when that came first, and one check below serves both files.
  auto block = player ? brellix::ReadWholeFile(argv[2], error) : std::nullopt;
  if (!player || !block) {
    std::fprintf(stderr, "tunejoin: %s\n", error.c_str());
    return 1;
  }
  // The parse is only a check: its result is dropped and the raw bytes are joined. It comes before
  // the write, so a damaged block leaves an existing OUT alone.
  if (!brellix::ParseTuneBlock(*block)) {
    std::fprintf(stderr, "tunejoin: %s is not a whole tune block\n", argv[2]);
    return 1;
  }
  error = brellix::WriteFileAtomically(argv[3], brellix::JoinTuneProgram(*player, *block), true);
  if (!error.empty()) {
    std::fprintf(stderr, "tunejoin: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
