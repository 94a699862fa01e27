// BELLUP and BELLDOWN: built from this one file, the texts chosen by BRELLIX_SWITCH_ON.
// --help, --version and --dir are options (switch_command.h); other words are ignored.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "pageswitch/page_switch.h"
#include "pageswitch/page_switch_texts.h"
#include "pageswitch/switch_command.h"
#include "platform/posix_files.h"
#include "platform/program_end.h"
#include "platform/standard_descriptors.h"
#include "platform/terminal_screen.h"

int main(int argc, char** argv) {
  brellix::OpenClosedStandardDescriptors();
  constexpr bool kOn = BRELLIX_SWITCH_ON;
  constexpr const char* kProgram = brellix::SwitchName(kOn);
  const std::vector<std::string_view> words(argv + (argc > 0 ? 1 : 0), argv + argc);
  const brellix::SwitchWords parsed = brellix::ParseSwitchWords(words);
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "%s: %s (see '%s --help')\n", kProgram, parsed.error.c_str(), kProgram);
    return 1;
  }
  if (parsed.help) {
    std::fputs(brellix::SwitchUsage(kProgram, kOn).c_str(), stdout);
    return 0;
  }
  if (parsed.version) {
    std::printf("%s (Brellix) 2.00\n", kProgram);
    return 0;
  }
  if (parsed.dir) {
    if (chdir(parsed.dir->c_str()) != 0) {
      std::fprintf(stderr, "%s: %s: %s\n", kProgram, parsed.dir->c_str(), std::strerror(errno));
      return 1;
    }
  } else if (!brellix::IsDoorDirectory(".")) {
    // A switch run by mistake elsewhere would make a PAGE.DAT nobody reads and report success.
    std::fprintf(stderr,
                 "%s: the current directory is not a door directory (no PAGE.DAT, CONFIG.DAT "
                 "or calldoor here); run it there or name it with --dir DIR\n",
                 kProgram);
    return 1;
  }
  return brellix::RunMain(kProgram, [] {
    // An end signal never stops a switch between its lock and its rename: the switch finishes
    // what it does in a moment and then ends with the signal's status.
    brellix::InstallEndSignals();
    brellix::TerminalScreen screen;
    // A switch writes its state even when PAGE.DAT holds it already.
    brellix::PosixFiles files(brellix::PosixFiles::kAlwaysRewrite);
    const int status = brellix::SwitchPaging(screen, files, brellix::SwitchTexts(kOn));
    brellix::ThrowIfEndSignal();
    return status;
  });
}
