// BELLUP and BELLDOWN: built from this one file, the texts chosen by BRELLIX_SWITCH_ON.
// Words on the command line are ignored.
#include "pageswitch/page_switch.h"
#include "platform/posix_files.h"
#include "platform/program_end.h"
#include "platform/standard_descriptors.h"
#include "platform/terminal_screen.h"

#if BRELLIX_SWITCH_ON
#define BRELLIX_PROGRAM_NAME "BELLUP"
#define BRELLIX_SWITCH_TEXTS kBellUpTexts
#else
#define BRELLIX_PROGRAM_NAME "BELLDOWN"
#define BRELLIX_SWITCH_TEXTS kBellDownTexts
#endif

int main() {
  brellix::OpenClosedStandardDescriptors();
  return brellix::RunMain(BRELLIX_PROGRAM_NAME, [] {
    // An end signal never stops a switch between its lock and its rename: the switch finishes
    // what it does in a moment and then ends with the signal's status.
    brellix::InstallEndSignals();
    brellix::TerminalScreen screen;
    // A switch writes its state even when PAGE.DAT holds it already.
    brellix::PosixFiles files(brellix::PosixFiles::kAlwaysRewrite);
    const int status = brellix::SwitchPaging(screen, files, brellix::BRELLIX_SWITCH_TEXTS);
    brellix::ThrowIfEndSignal();
    return status;
  });
}
