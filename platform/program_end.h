// Ending a program: the one way out of every Brellix program.
//
// Whatever ends a run (the normal end, a run-time failure, SIGHUP/SIGTERM/SIGINT, the caller's
// carrier dropping) throws one of the two types below. They unwind to `RunMain`, so every
// destructor on the way runs: the serial line is closed and the terminal put back by the objects
// that own them, never by the code that decides to end. Nothing here prints except `RunMain`,
// which writes the run-time failure line on standard error.
#pragma once

#include <functional>
#include <string>

namespace brellix {

// Thrown by EndProgram; carries the exit status.
struct ProgramEnd {
  int status = 0;
};

// Thrown by FailRunTime; carries what `RunMain` reports: the file (or other object) and why.
struct RunTimeFailure {
  std::string file;
  std::string reason;
};

// Ends the program with `status` through the normal end path.
[[noreturn]] void EndProgram(int status);

// Ends the program through the run-time failure path: one line "PROGRAM: FILE: REASON" on
// standard error, exit status 1.
[[noreturn]] void FailRunTime(std::string file, std::string reason);

// Installs handlers for SIGHUP, SIGTERM and SIGINT that only record the signal and wake
// `EndSignalFd()`. Blocking waits include that descriptor and call `ThrowIfEndSignal()`.
void InstallEndSignals();

// A descriptor that becomes readable once an end signal has arrived (-1 before installation).
int EndSignalFd();

// Throws ProgramEnd{128 + signal} when an end signal has arrived; returns otherwise.
void ThrowIfEndSignal();

// Runs `body` and turns the ways out into an exit status: ProgramEnd gives its status,
// RunTimeFailure prints its line (naming `program`) and gives 1. Objects built inside `body`
// are destroyed before this returns.
int RunMain(const char* program, const std::function<int()>& body);

}  // namespace brellix
