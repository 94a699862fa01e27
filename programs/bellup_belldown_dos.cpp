// BELLUP.EXE and BELLDOWN.EXE: the page switch programs on DOS, over the BIOS screen and DOS
// files, the texts chosen by BRELLIX_SWITCH_ON as in the Linux build.
#include "pageswitch/page_switch.h"
#include "platform/dos/bios_screen.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/dos_program_end.h"
#include "platform/dos/runtime.h"

#if BRELLIX_SWITCH_ON
#define BRELLIX_PROGRAM_NAME "BELLUP"
#define BRELLIX_SWITCH_TEXTS kBellUpTexts
#else
#define BRELLIX_PROGRAM_NAME "BELLDOWN"
#define BRELLIX_SWITCH_TEXTS kBellDownTexts
#endif

int DosMain() {
  brellix::BiosScreen screen;
  brellix::SetUpProgramEnd(BRELLIX_PROGRAM_NAME, screen);
  brellix::DosFiles files;
  return brellix::SwitchPaging(screen, files, brellix::BRELLIX_SWITCH_TEXTS);
}
