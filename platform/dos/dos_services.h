// The SysOp's side of the door on DOS, one small class per service: the BIOS keyboard, the
// PC speaker's beep, the pause, the wait for input and the start of a tune program.
//
// BiosKeyboard polls INT 16h: "" when no key waits, otherwise one byte, or 0 and the scan code
// for an extended key (arrows, function keys, Delete ...). PitBeeper sounds 800 Hz through PIT
// channel 2 and port 61h for five BIOS ticks (about a quarter second), then keeps a one-tick gap,
// leaving the other bits of port 61h as it found them. TickPauser waits whole BIOS ticks (55 ms
// each, rounded up; at least one). HaltInputWait sleeps until the next interrupt (the serial
// line's, the keyboard's or the timer's), so an idle door leaves the CPU alone.
//
// DosProgramRunner starts a program of the current directory through DOS EXEC, without
// arguments, after giving DOS back all memory above the door's own 64 KB segment; the door's
// serial interrupt stays installed meanwhile. A program that cannot start is reported on the
// screen as "PROGRAM: NAME: cannot start: REASON" and Run returns as after any child.
//
// InstallBreakGuards points Ctrl-C/Ctrl-Break (INT 23h) and the critical-error handler
// (INT 24h) at the program's own handlers: Ctrl-C is ignored and a critical error fails the DOS
// call, so DOS never ends the door behind its back with the UART's interrupt still installed.
// DOS puts both vectors back itself when the program ends.
#pragma once

#include <chrono>
#include <string>

#include "platform/beeper.h"
#include "platform/dos/dos_screen.h"
#include "platform/input_wait.h"
#include "platform/keyboard.h"
#include "platform/pauser.h"
#include "platform/program_runner.h"

namespace brellix {

class BiosKeyboard : public Keyboard {
 public:
  std::string Poll() override;
};

class PitBeeper : public Beeper {
 public:
  void Beep() override;
};

class TickPauser : public Pauser {
 public:
  void Pause(std::chrono::milliseconds length) override;
};

class HaltInputWait : public InputWait {
 public:
  void WaitForInput() override;
};

class DosProgramRunner : public ProgramRunner {
 public:
  DosProgramRunner(const char* program, DosScreen& screen) : program_(program), screen_(screen) {}
  void Run(const std::string& name) override;

 private:
  const char* program_;
  DosScreen& screen_;
};

void InstallBreakGuards();

// Waits until the BIOS tick count has moved on `ticks` times.
void WaitTicks(unsigned ticks);

}  // namespace brellix
