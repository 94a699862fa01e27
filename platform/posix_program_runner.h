// Starting a tune program as the door's child and waiting for it (see program_runner.h).
//
// Run starts `name` through RunChildProgram (child_program.h: found in the current directory
// without regard to letter case, no arguments, default signals, no descriptor above 2, SIGINT and
// SIGQUIT ignored while it waits so the SysOp's Ctrl-C stops the tune, not the door; SIGHUP and
// SIGTERM stop the child and end the door; the door's death, even by SIGKILL, ends the child),
// with the door's own standard input, output and error. WatchWhileRunning names a descriptor and
// a check that RunChildProgram watches while the child runs (see ChildWatch), so a caller who
// hangs up during a tune ends the door and the tune. The keyboard is suspended first, so the child
// finds the terminal in the mode the door found it, and resumed afterwards, however Run ends. A
// program that is missing or cannot start gives one line on the screen, "PROGRAM: NAME: cannot
// start: REASON", and Run returns as after any child.
#pragma once

#include <functional>
#include <string>

#include "platform/child_program.h"
#include "platform/program_runner.h"
#include "platform/screen.h"
#include "platform/terminal_keyboard.h"

namespace brellix {

class PosixProgramRunner : public ProgramRunner {
 public:
  PosixProgramRunner(std::string program_name, Screen& screen, TerminalKeyboard& keyboard);

  void Run(const std::string& name) override;

  void WatchWhileRunning(int fd, std::function<void()> check);

 private:
  std::string program_name_;
  Screen& screen_;
  TerminalKeyboard& keyboard_;
  ChildWatch watch_;
};

}  // namespace brellix
