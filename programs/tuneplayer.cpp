// tuneplayer: a tune program. Plays the tune block appended to its own file (see
// tunes/tune_program.h); named SONGA.EXE ... SONGD.EXE once a block has been joined to it.
#include <cstdio>
#include <string>

#include "platform/pc_console.h"
#include "platform/pc_machine.h"
#include "platform/program_end.h"
#include "platform/sdl_speaker.h"
#include "platform/standard_descriptors.h"
#include "platform/terminal_keyboard.h"
#include "tunes/mapped_file.h"
#include "tunes/pc_player_platform.h"
#include "tunes/tune_block.h"
#include "tunes/tune_player.h"
#include "tunes/tune_program.h"

namespace {

// "SONGA" for "./SONGA.EXE": what the program calls itself in a failure line.
std::string ProgramName(const char* argv0) {
  std::string name = argv0 != nullptr ? argv0 : "tuneplayer";
  name = name.substr(name.find_last_of('/') + 1);
  const std::size_t dot = name.find('.');
  return dot == 0 || dot == std::string::npos ? name : name.substr(0, dot);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace brellix;
  OpenClosedStandardDescriptors();
  const std::string name = ProgramName(argv[0]);
  // The door starts a tune program without arguments; help and version only print, and any
  // other option is refused before a note plays.
  const std::string first = argc > 1 ? argv[1] : "";
  if (first == "-h" || first == "--help") {
    std::printf(
        "Usage: %s\n"
        "A Brellix tune program: clears the screen, shows its banner and plays its tune on the\n"
        "speaker until the tune ends or a key is pressed. The door starts it without arguments.\n"
        "  -h, --help     show this help and end\n"
        "  -V, --version  show the version and end\n",
        name.c_str());
    return 0;
  }
  if (first == "-V" || first == "--version") {
    std::printf("%s (Brellix) 2.00\n", name.c_str());
    return 0;
  }
  if (first.starts_with("-")) {
    std::fprintf(stderr, "%s: unknown option '%s' (see '%s --help')\n", name.c_str(), first.c_str(),
                 name.c_str());
    return 2;
  }
  return RunMain(name.c_str(), [&]() -> int {
    InstallEndSignals();
    std::string error;
    const std::optional<MappedFile> image = MappedFile::Open("/proc/self/exe", error);
    if (!image) FailRunTime(argv[0], "cannot read its own file: " + error);
    const auto block_bytes = FindTuneBlock(image->bytes());
    const std::optional<TuneBlock> block =
        block_bytes ? ParseTuneBlock(*block_bytes) : std::nullopt;
    if (!block) FailRunTime(argv[0], "no tune in this program");

    TerminalKeyboard keyboard(0);
    PcConsole console(keyboard, 1);
    SdlSpeaker speaker;  // SDL2 loaded now; without it the tune keeps time silently
    PcMachine machine(&speaker);
    PcPlayerPlatform platform(machine, console);
    TunePlayer player(*block, platform);
    player.PlayTune();
  });
}
