// Starting a tune program as the door's child and waiting for it (see program_runner.h).
//
// Run starts `name` through RunChildProgram (child_program.h: found in the current directory
// without regard to letter case, no arguments, default signals, no descriptor above 2, SIGINT and
// SIGQUIT ignored while it waits so the SysOp's Ctrl-C stops the tune, not the door; SIGHUP and
// SIGTERM stop the child and end the door), with the door's own standard input, output and
// error. The keyboard is suspended first, so the child finds the terminal in the mode the door
// found it, and resumed afterwards, however Run ends. A program that is missing or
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
