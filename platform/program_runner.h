// Starting a child program and waiting for it, as the door starts the tune programs.
//
// Run finds `name` in the current directory without regard to letter case, starts it without
// arguments and waits until it exits; the exit status is not reported. The child gets the local
// terminal in the mode the program found it, and gets no descriptor of the parent's. A program
// that is missing or cannot start is reported with one line on the local screen, and Run
// returns as after any other child.
#pragma once

#include <string>

namespace brellix {

class ProgramRunner {
 public:
  virtual ~ProgramRunner() = default;
  virtual void Run(const std::string& name) = 0;
};

}  // namespace brellix
