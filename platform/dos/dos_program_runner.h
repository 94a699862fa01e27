// Starting a tune program on DOS: DOS EXEC (INT 21h AX=4B00h) of a program in the current
// directory, without arguments, waiting until it ends; its exit status is not looked at.
//
// All memory above the door's own 64 KB segment is given back to DOS first, so the child has
// room. The door's serial interrupt stays installed while the child runs (what the caller types
// meanwhile lands in the ring and is thrown away at the next prompt). A program that cannot
// start is reported on the screen as "PROGRAM: NAME: cannot start: REASON" and Run returns as
// after any child.
#pragma once

#include <string>

#include "platform/dos/bios_screen.h"
#include "platform/program_runner.h"

namespace brellix {

class DosProgramRunner : public ProgramRunner {
 public:
  DosProgramRunner(const char* program, BiosScreen& screen) : program_(program), screen_(screen) {}
  void Run(const std::string& name) override;

 private:
  const char* program_;
  BiosScreen& screen_;
};

}  // namespace brellix
