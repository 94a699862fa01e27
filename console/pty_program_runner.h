// Starting a tune program on a pseudo-terminal of its own whose screen is the console's.
//
// Run makes a new pseudo-terminal of 80 columns and 25 rows (input without echo or line editing,
// so nothing typed is drawn before the program takes it), lets the console service take the
// program's output onto the screen model and send the program the console's keys (a key there
// cuts a tune short, as at the door's keyboard), and starts `name` through RunChildProgram with
// that terminal as its controlling terminal and its standard input, output and error: found in
// the current directory without regard to letter case, no arguments, default signals, no
// descriptor of the door's (the caller's line least of all), SIGINT ignored while it waits,
// SIGHUP and SIGTERM stopping it and ending the door. When the child has gone the rest of its
// output is taken and the terminal closed, however Run ends. A program that is missing or cannot
// start, or a terminal that cannot be made, gives one line on the screen,
// "PROGRAM: NAME: cannot start: REASON", and Run returns as after any child. WatchWhileRunning
// names a descriptor and a check watched while the child runs (see ChildWatch), so a caller who
// hangs up during a tune ends the door and the tune.
#pragma once

#include <functional>
#include <string>

#include "console/console_service.h"
#include "platform/child_program.h"
#include "platform/program_runner.h"
#include "platform/screen.h"

namespace brellix {

class PtyProgramRunner : public ProgramRunner {
 public:
  PtyProgramRunner(std::string program_name, ConsoleService& service, Screen& screen);

  void Run(const std::string& name) override;

  void WatchWhileRunning(int fd, std::function<void()> check);

 private:
  std::string program_name_;
  ConsoleService& service_;
  Screen& screen_;
  ChildWatch watch_;
};

}  // namespace brellix
