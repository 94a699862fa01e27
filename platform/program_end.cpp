#include "platform/program_end.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <string>
#include <utility>

#include "platform/cp437.h"

namespace brellix {
namespace {

// The first end signal that arrived, 0 while none has. Written only by the handler, which may
// run on any thread that does not block the signal (a sound library's own threads do not), so
// it is a lock-free atomic rather than a plain sig_atomic_t.
std::atomic<int> end_signal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free flag");
int wake_pipe[2] = {-1, -1};
// The status RequestEnd asked for, -1 while none was.
std::atomic<int> requested_status{-1};

extern "C" void RecordEndSignal(int signo) {
  int saved_errno = errno;
  int none = 0;
  end_signal.compare_exchange_strong(none, signo);
  char byte = 1;
  // The pipe only has to become readable; a full pipe is already readable.
  [[maybe_unused]] ssize_t ignored = write(wake_pipe[1], &byte, 1);
  errno = saved_errno;
}

// A failure line goes to the SysOp's terminal; the file name may come from a file the BBS
// wrote, so its bytes are shown as the PC's glyphs and never act as control codes.
std::string Shown(const std::string& text) {
  std::string shown;
  for (char c : text) shown.append(Cp437Glyph(static_cast<unsigned char>(c)));
  return shown;
}

void WriteToStandardError(const std::string& text) {
  const std::string line = text + "\n";
  const char* data = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    ssize_t written = write(STDERR_FILENO, data, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;  // Nowhere left to report it; the exit status still says so.
    data += written;
    left -= static_cast<std::size_t>(written);
  }
}

}  // namespace

void EndProgram(int status) { throw ProgramEnd{status}; }

void FailRunTime(std::string file, std::string reason) {
  throw RunTimeFailure{std::move(file), std::move(reason)};
}

sigset_t EndSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int signo : {SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU,
                    SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO, SIGPWR}) {
    sigaddset(&set, signo);
  }
  for (int signo = SIGRTMIN; signo <= SIGRTMAX; ++signo) sigaddset(&set, signo);
  return set;
}

namespace {

// Installs the recording handler for the end signals from `first` to `last`.
void InstallHandlers(int first, int last) {
  struct sigaction action = {};
  action.sa_handler = RecordEndSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // No SA_RESTART: a blocking call returns EINTR and its loop looks here.
  const sigset_t end_signals = EndSignalSet();
  for (int signo = first; signo <= last; ++signo) {
    if (sigismember(&end_signals, signo) == 1) sigaction(signo, &action, nullptr);
  }
}

void MakeWakePipe() {
  if (wake_pipe[0] >= 0) return;
  if (pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    wake_pipe[0] = wake_pipe[1] = -1;
    FailRunTime("end signals", "cannot create pipe: " + std::string(strerror(errno)));
  }
}

// The real-time signals, blocked by InstallEndSignalsHoldingRealTime until CompleteEndSignals.
sigset_t RealTimeSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signo = SIGRTMIN; signo <= SIGRTMAX; ++signo) sigaddset(&set, signo);
  return set;
}

// Whether the real-time signals' handlers still wait for CompleteEndSignals (the door's thread
// only).
bool real_time_held = false;

}  // namespace

void InstallEndSignals() {
  MakeWakePipe();
  InstallHandlers(1, NSIG - 1);
  if (real_time_held) {
    real_time_held = false;
    const sigset_t real_time = RealTimeSignals();
    sigprocmask(SIG_UNBLOCK, &real_time, nullptr);
  }
  // A SysOp's screen or a log reader that goes away must give a write error that the writer
  // handles, not kill the door before it has put the serial line back.
  signal(SIGPIPE, SIG_IGN);
}

void InstallEndSignalsHoldingRealTime() {
  MakeWakePipe();
  const sigset_t real_time = RealTimeSignals();
  sigprocmask(SIG_BLOCK, &real_time, nullptr);
  real_time_held = true;
  InstallHandlers(1, SIGRTMIN - 1);
  signal(SIGPIPE, SIG_IGN);
}

void CompleteEndSignals() {
  if (!real_time_held) return;
  real_time_held = false;
  InstallHandlers(SIGRTMIN, SIGRTMAX);
  const sigset_t real_time = RealTimeSignals();
  sigprocmask(SIG_UNBLOCK, &real_time, nullptr);
}

int EndSignalFd() { return wake_pipe[0]; }

void ThrowIfEndSignal() {
  const int signo = end_signal.load();
  if (signo != 0) throw ProgramEnd{128 + signo};
  const int status = requested_status.load();
  if (status >= 0) throw ProgramEnd{status};
}

void RequestEnd(int status) {
  int none = -1;
  requested_status.compare_exchange_strong(none, status < 0 ? 0 : status);
  if (wake_pipe[1] >= 0) {
    char byte = 1;
    [[maybe_unused]] ssize_t ignored = write(wake_pipe[1], &byte, 1);
  }
}

std::string FailureLine(const char* program, const RunTimeFailure& failure) {
  return std::string(program) + ": " + Shown(failure.file) + ": " + Shown(failure.reason);
}

int RunMain(const char* program, const std::function<int()>& body) {
  return RunMain(program, body, WriteToStandardError);
}

int RunMain(const char* program, const std::function<int()>& body, const FailureSink& sink) {
  try {
    return body();
  } catch (const ProgramEnd& end) {
    return end.status;
  } catch (const RunTimeFailure& failure) {
    sink(FailureLine(program, failure));
  } catch (const std::exception& error) {
    sink(FailureLine(program, {"internal error", error.what()}));
  } catch (...) {
    sink(FailureLine(program, {"internal error", "unknown exception"}));
  }
  return 1;
}

}  // namespace brellix
