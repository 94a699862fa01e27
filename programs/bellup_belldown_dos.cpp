// BELLUP.EXE and BELLDOWN.EXE: the page switch programs on DOS, over the BIOS screen and DOS
// files, the texts chosen by BRELLIX_SWITCH_ON as in the Linux build.
#include "pageswitch/page_switch.h"
#include "pageswitch/page_switch_texts.h"
#include "platform/dos/bios_screen.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/dos_program_end.h"
#include "platform/dos/runtime.h"

int DosMain() {
  constexpr bool kOn = BRELLIX_SWITCH_ON;
  brellix::BiosScreen screen;
  brellix::SetUpProgramEnd(brellix::SwitchName(kOn), screen);
  brellix::DosFiles files;
  return brellix::SwitchPaging(screen, files, brellix::SwitchTexts(kOn));
}
