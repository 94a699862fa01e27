// Starting a tune program as the door's child and waiting for it (see program_runner.h).
//
// Run looks `name` up in the current directory without regard to letter case and starts it with
// posix_spawn: argv holds the name alone, the environment is the door's, every signal is back at
// its default, the signal mask is empty and every descriptor above 2 is closed, so the child gets
// standard input, output and error and nothing else of the door's. The keyboard is suspended
// first, so the child finds the terminal in the mode the door found it, and resumed afterwards,
// however Run ends.
//
// While it waits the door ignores SIGINT and SIGQUIT, as system() does: the SysOp's Ctrl-C stops
// the tune, not the door. SIGHUP and SIGTERM still end the door: the child is asked to stop with
// SIGTERM (SIGKILL if it has not gone within two seconds), reaped, and the end signal's
// ProgramEnd is thrown. The child's exit status is not looked at. A program that is missing or
// cannot start gives one line on the screen, "PROGRAM: NAME: cannot start: REASON", and Run
// returns as after any child.
#pragma once

#include <string>

#include "platform/program_runner.h"
#include "platform/screen.h"
#include "platform/terminal_keyboard.h"

namespace brellix {

class PosixProgramRunner : public ProgramRunner {
 public:
  PosixProgramRunner(std::string program_name, Screen& screen, TerminalKeyboard& keyboard);

  void Run(const std::string& name) override;

 private:
  std::string program_name_;
  Screen& screen_;
  TerminalKeyboard& keyboard_;
};

}  // namespace brellix
