// The end of a Brellix DOS program: what EndProgram and FailRunTime (program_end.h) do on DOS.
//
// There is no unwinding on DOS. EndProgram runs the end action (the door's is closing the
// serial line, which puts back the UART, its interrupt vector and the 8259 mask) and then ends
// through DOS with the status. FailRunTime runs the end action, shows one line
// "PROGRAM: FILE: REASON" on the screen (every byte of FILE and REASON as its glyph, so nothing
// read from a file acts on the screen) and ends with status 1. An internal failure (the heap
// exhausted, a broken library precondition) ends the same way, naming "internal error". The end
// action runs at most once, whichever way the program ends.
#pragma once

#include "platform/dos/bios_screen.h"

namespace brellix {

// Names the program and the screen for the failure line; call first thing in DosMain.
void SetUpProgramEnd(const char* program, BiosScreen& screen);

// What must happen before the program ends, whichever way it ends.
void SetEndAction(void (*action)(void* context), void* context);

}  // namespace brellix
