// Starting a tune program as the door's child and waiting for it (see program_runner.h).
//
// Run looks `name` up in the current directory without regard to letter case and starts it with
// fork and exec: argv holds the name alone, the environment is the door's, every signal is back at
// its default, the signal mask is empty and every descriptor above 2 is closed, so the child gets
// standard input, output and error and nothing else of the door's. The child gets SIGTERM when
// the door dies, however it dies (a parent-death signal, which posix_spawn cannot set): a door
// killed with SIGKILL leaves no tune playing on. SIGTERM rather than SIGKILL, so the tune puts
// the terminal back as it ends; a program that ignores SIGTERM outlives a door killed so. The
// keyboard is suspended first, so the child finds the terminal in the mode the door found it, and
// resumed afterwards, however Run ends.
//
// While it waits the door ignores SIGINT and SIGQUIT, as system() does: the SysOp's Ctrl-C stops
// the tune, not the door. SIGHUP and SIGTERM still end the door: the child is asked to stop with
// SIGTERM (SIGKILL if it has not gone within two seconds), reaped, and the end signal's
// ProgramEnd is thrown. WatchWhileRunning names a descriptor watched meanwhile (the serial
// kit's input event): when it becomes readable it is read empty and `check` is called, which
// may end the door by throwing (the kit's carrier-loss hook, when the caller has hung up); the
// child is then stopped the same way, so a tune that never ends or ignores signals cannot keep
// the door on a dead line. The child's exit status is not looked at. A program that is missing or
// cannot start gives one line on the screen, "PROGRAM: NAME: cannot start: REASON", and Run
// returns as after any child.
#pragma once

#include <functional>
#include <string>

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
  int watch_fd_ = -1;
  std::function<void()> watch_check_;
};

}  // namespace brellix
