// Switching paging on or off: the one procedure behind BELLUP and BELLDOWN.
//
// SwitchPaging clears the screen, prints the banner, the purpose and stand-by lines, replaces
// PAGE.DAT in the current directory with `texts.state_word` and CR LF, then prints the result
// and hint lines and "END OF PROGRAM": twelve lines in all. It returns the exit status, 0. It
// reads no keyboard and never reads PAGE.DAT; it writes PAGE.DAT under Files::LockForUpdate,
// so a door starting on another node never reads the old state and writes it back after. When
// PAGE.DAT cannot be replaced, Files ends the program through the run-time failure path after the
// first seven lines; the old file is left whole and nothing more is printed.
#pragma once

#include "pageswitch/page_switch_texts.h"
#include "platform/files.h"
#include "platform/screen.h"

namespace brellix {

int SwitchPaging(Screen& screen, Files& files, const PageSwitchTexts& texts);

}  // namespace brellix
