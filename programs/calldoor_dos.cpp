// CALLDOOR.EXE: the door on DOS. Wires the BIOS screen and keyboard, DOS files and program
// starts, the PC speaker and the UART kit to the same Door as the Linux build.
//
// Closing the line is the end action, so whichever way the door ends (a menu answer, the end of
// a chat, carrier loss, a file failure) the UART, its interrupt vector and the 8259 mask are put
// back before DOS takes over.
#include "door/door.h"
#include "door/serial/dos/uart_serial_line.h"
#include "platform/dos/bios_keyboard.h"
#include "platform/dos/bios_screen.h"
#include "platform/dos/bios_ticks.h"
#include "platform/dos/break_guards.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/dos_program_end.h"
#include "platform/dos/dos_program_runner.h"
#include "platform/dos/pit_beeper.h"
#include "platform/dos/runtime.h"

int DosMain() {
  brellix::BiosScreen screen;
  brellix::SetUpProgramEnd("CALLDOOR", screen);
  brellix::InstallBreakGuards();
  brellix::UartSerialLine line;
  brellix::SetEndAction(brellix::UartSerialLine::CloseAtEnd, &line);
  brellix::DosFiles files;
  brellix::BiosKeyboard keyboard;
  brellix::HaltInputWait input_wait;
  brellix::PitBeeper beeper;
  brellix::TickPauser pauser;
  brellix::DosProgramRunner runner("CALLDOOR", screen);
  brellix::Door door({files, screen, keyboard, input_wait, beeper, pauser, runner}, line);
  door.Run();
}
