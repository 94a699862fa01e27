// Keeping DOS from ending the door behind its back.
//
// InstallBreakGuards points Ctrl-C/Ctrl-Break (INT 23h) and the critical-error handler (INT 24h)
// at the program's own handlers (dos_exec.asm): Ctrl-C is ignored and a critical error (a drive
// not ready, a write-protected disk) fails the DOS call, which the caller then reports, so the
// door never ends with the UART's interrupt still installed. DOS puts both vectors back itself
// when the program ends.
#pragma once

namespace brellix {

void InstallBreakGuards();

}  // namespace brellix
