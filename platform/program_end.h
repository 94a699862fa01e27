// Ending a program: the one way out of every Brellix program.
//
// Whatever ends a run (the normal end, a run-time failure, an end signal, the caller's carrier
// dropping) throws one of the two types below. They unwind to `RunMain`, so every
// destructor on the way runs: the serial line is closed and the terminal put back by the objects
// that own them, never by the code that decides to end. Nothing here prints except `RunMain`,
// which writes the run-time failure line on standard error, or hands it to a sink of the
// program's choosing (a door whose standard error is the caller's line must not print there).
#pragma once

#include <signal.h>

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

// The end signals: every signal whose default action ends the process, except SIGKILL and
// SIGSTOP (which cannot be caught), SIGPIPE (ignored: a write error is handled where it happens)
// and the faults a program raises on itself (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGABRT,
// SIGSYS: returning from a handler would run the faulting instruction again). So SIGHUP,
// SIGTERM, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF,
// SIGIO, SIGPWR, SIGSTKFLT and the real-time signals.
sigset_t EndSignalSet();

// Installs handlers for the end signals that only record the signal and wake `EndSignalFd()`,
// so each of them ends the program through its normal end path (terminal put back, socket
// removed). Blocking waits include that descriptor and call `ThrowIfEndSignal()`.
void InstallEndSignals();

// InstallEndSignals in two steps, for a program whose first output should not wait for 31
// handlers: installs the handlers of the end signals but the real-time ones, and holds those
// blocked (one call for all of them), so one that arrives waits, pending, until
// CompleteEndSignals installs their handlers and lets it through; from then on every end signal
// acts as after InstallEndSignals. Call CompleteEndSignals before waiting for anything but the
// start's own files (the door does at its first wait: GiveBackAtFirstWait, SleepPauser); it costs
// nothing once done, and nothing when InstallEndSignals was used. A child started in between
// gets every signal unblocked, as children always do (child_program.h).
void InstallEndSignalsHoldingRealTime();
void CompleteEndSignals();

// A descriptor that becomes readable once an end signal has arrived (-1 before installation).
int EndSignalFd();

// Throws ProgramEnd{128 + signal} when an end signal has arrived, else ProgramEnd{status} when
// RequestEnd was called; returns otherwise.
void ThrowIfEndSignal();

// Asks the program to end with `status` as an end signal would: wakes `EndSignalFd()`, so the
// next wait that watches it ends the program through its normal end path. Safe from any thread
// (a service thread that was asked to end the door); the first request wins, an end signal wins
// over it. Needs InstallEndSignals to have run; before that only ThrowIfEndSignal sees it.
void RequestEnd(int status);

// Runs `body` and turns the ways out into an exit status: ProgramEnd gives its status,
// RunTimeFailure prints its line (naming `program`) and gives 1. Objects built inside `body`
// are destroyed before this returns.
int RunMain(const char* program, const std::function<int()>& body);

// Takes a failure line (without a line end) instead of standard error.
using FailureSink = std::function<void(const std::string& line)>;

// RunMain with the failure line going to `sink`.
int RunMain(const char* program, const std::function<int()>& body, const FailureSink& sink);

// The failure line RunMain reports for `failure`, without a line end: "PROGRAM: FILE: REASON",
// the file and the reason shown as the PC's glyphs so no byte of them acts as a control code.
std::string FailureLine(const char* program, const RunTimeFailure& failure);

}  // namespace brellix
