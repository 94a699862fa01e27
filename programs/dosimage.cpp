// dosimage PLAYER BLOCK OUT: writes the DOS tune program made of the player and one tune block.
// dosimage --program IMAGE RESERVE OUT: writes the small .EXE of a one-segment program image.
// The output appears whole or not at all: it is written beside OUT and renamed over it.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "tunes/dos/dos_image.h"

namespace {

// An empty file gives an empty vector, not nullopt, so it goes on to the image builder like other
// input. On nullopt the callers take the reason from errno.
std::optional<std::vector<std::uint8_t>> ReadWhole(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

int Fail(const std::string& what) {
  std::fprintf(stderr, "dosimage: %s\n", what.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string first = argc > 1 ? argv[1] : "";
  if (argc == 2 && (first == "-h" || first == "--help")) {
    std::printf(
        "usage: dosimage PLAYER BLOCK OUT | dosimage --program IMAGE RESERVE OUT\n"
        "Writes a DOS tune program, or the small .EXE of a one-segment program image.\n");
    return 0;
  }
  if (argc == 2 && (first == "-V" || first == "--version")) {
    std::printf("dosimage (Brellix) 2.00\n");
    return 0;
  }
  // This form has five words with the program's name (argc 5) and the plain one has four, so the
  // count must be settled before an argv entry is read as a file.
  const bool program = argc == 5 && std::string(argv[1]) == "--program";
  if (argc != 4 && !program) {
    return Fail("usage: dosimage PLAYER BLOCK OUT | dosimage --program IMAGE RESERVE OUT");
  }
  brellix::DosImage image;
  if (program) {
    std::optional<std::vector<std::uint8_t>> bytes = ReadWhole(argv[2]);
    if (!bytes) return Fail(std::string("cannot read ") + argv[2] + ": " + std::strerror(errno));
    // Base 0 lets RESERVE be written in C notation: 256 and 0x100 give the same number.
    image = brellix::BuildProgramExe(*bytes, std::strtoul(argv[3], nullptr, 0));
    if (!image.error.empty()) return Fail(std::string(argv[2]) + ": " + image.error);
  } else {
    std::optional<std::vector<std::uint8_t>> player = ReadWhole(argv[1]);
    if (!player) return Fail(std::string("cannot read ") + argv[1] + ": " + std::strerror(errno));
    std::optional<std::vector<std::uint8_t>> block = ReadWhole(argv[2]);
    if (!block) return Fail(std::string("cannot read ") + argv[2] + ": " + std::strerror(errno));
    image = brellix::BuildDosImage(*player, *block);
    if (!image.error.empty()) return Fail(std::string(argv[2]) + ": " + image.error);
  }

  // OUT is the last word in both forms, argv[3] or argv[4].
  const std::filesystem::path out = argv[argc - 1];
  std::filesystem::path temp = out;
  // Appending to the path, not joining with a slash, keeps the temporary file in OUT's own
  // directory: out/a.exe is written as out/a.exe.part. The rename then stays on one file system.
  temp += ".part";
  {
    std::ofstream file(temp, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(image.bytes.data()),
               static_cast<std::streamsize>(image.bytes.size()));
    // Closing flushes what is still buffered, so a full disk may show only here, and the test must
    // come after it. A failed open ends in the same branch, because writing to a failed stream
    // does nothing.
    file.close();
    if (!file) {
      // The removal gets an error code of its own so that it cannot throw; the write failure is
      // what gets reported.
      std::error_code ignored;
      std::filesystem::remove(temp, ignored);
      return Fail("cannot write " + temp.string());
    }
  }
  std::error_code error;
  std::filesystem::rename(temp, out, error);
  if (error) {
    std::filesystem::remove(temp, error);
    return Fail("cannot replace " + out.string() + ": " + error.message());
  }
  return 0;
}
