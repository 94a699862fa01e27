#include "platform/child_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>

#include "platform/case_insensitive_path.h"
#include "platform/door_dir_file.h"
#include "platform/program_end.h"

extern char** environ;

namespace brellix {
namespace {

constexpr auto kStopGrace = std::chrono::seconds(2);

// Keeps SIGINT and SIGQUIT ignored while it lives and puts the door's handlers back after.
class IgnoredInterrupts {
 public:
  IgnoredInterrupts() {
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &saved_int_);
    sigaction(SIGQUIT, &ignore, &saved_quit_);
  }
  ~IgnoredInterrupts() {
    sigaction(SIGINT, &saved_int_, nullptr);
    sigaction(SIGQUIT, &saved_quit_, nullptr);
  }
  IgnoredInterrupts(const IgnoredInterrupts&) = delete;
  IgnoredInterrupts& operator=(const IgnoredInterrupts&) = delete;

 private:
  struct sigaction saved_int_ = {};
  struct sigaction saved_quit_ = {};
};

// A descriptor that becomes readable when the child exits (-1 where the kernel has none).
class ChildFd {
 public:
  explicit ChildFd(pid_t pid) : fd_(static_cast<int>(syscall(SYS_pidfd_open, pid, 0))) {}
  ~ChildFd() {
    if (fd_ >= 0) close(fd_);
  }
  ChildFd(const ChildFd&) = delete;
  ChildFd& operator=(const ChildFd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

void Reap(pid_t pid) {
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

bool Exited(pid_t pid) {
  pid_t done;
  do {
    done = waitpid(pid, nullptr, WNOHANG);
  } while (done < 0 && errno == EINTR);
  return done != 0;  // Reaped, or not ours to reap any more.
}

// The door is ending: the child goes too, so no tune plays on after it.
void Stop(pid_t pid, const ChildFd& child) {
  kill(pid, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + kStopGrace;
  while (!Exited(pid)) {
    auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      kill(pid, SIGKILL);
      Reap(pid);
      return;
    }
    if (child.get() >= 0) {
      pollfd entry = {child.get(), POLLIN, 0};
      poll(&entry, 1, static_cast<int>(left.count()));
    } else {
      usleep(10 * 1000);
    }
  }
}

// Reads an eventfd (or any descriptor) empty, so that poll waits again.
void DrainWatched(int fd) {
  std::uint64_t count;
  while (read(fd, &count, sizeof count) > 0) {
    pollfd entry = {fd, POLLIN, 0};
    if (poll(&entry, 1, 0) <= 0) break;
  }
}

void WaitFor(pid_t pid, int watch_fd, const std::function<void()>& check) {
  ChildFd child(pid);
  for (;;) {
    try {
      ThrowIfEndSignal();
    } catch (...) {
      Stop(pid, child);
      throw;
    }
    if (child.get() < 0) {
      // No exit descriptor: a blocking wait, which an end signal interrupts.
      int status;
      pid_t done = waitpid(pid, &status, 0);
      if (done < 0 && errno == EINTR) continue;
      return;
    }
    pollfd entries[3] = {
        {child.get(), POLLIN, 0}, {EndSignalFd(), POLLIN, 0}, {watch_fd, POLLIN, 0}};
    int ready = poll(entries, watch_fd >= 0 ? 3 : 2, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready > 0 && entries[0].revents == 0) {
      if (watch_fd >= 0 && entries[2].revents != 0) {
        DrainWatched(watch_fd);
        try {
          if (check) check();
        } catch (...) {
          Stop(pid, child);
          throw;
        }
      }
      continue;  // An end signal is handled above.
    }
    Reap(pid);
    return;
  }
}

// What the child does between fork and exec: only calls that are safe after fork in a process
// with threads. The error of a failed exec goes to the parent through `report`.
[[noreturn]] void BecomeProgram(const char* path, char* const argv[], const char* terminal,
                                pid_t parent, int report) {
  // Every signal back to its default first: an end signal that came now would otherwise be only
  // recorded by the door's handler, and the program would start and play on.
  struct sigaction default_action = {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  for (int signal = 1; signal < NSIG; ++signal) {
    if (signal != SIGKILL && signal != SIGSTOP) sigaction(signal, &default_action, nullptr);
  }
  // The child must not outlive the door, even one killed with SIGKILL: SIGTERM, which the tune
  // programs take as the end and which puts the terminal back, follows the door's death.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != parent) _exit(127);  // The door is gone already.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  if (terminal != nullptr) {
    // Opened after setsid, so it becomes the new session's controlling terminal.
    setsid();
    const int tty = open(terminal, O_RDWR);
    if (tty < 0) {
      const int error = errno;
      [[maybe_unused]] ssize_t ignored = write(report, &error, sizeof error);
      _exit(127);
    }
    dup2(tty, 0);
    dup2(tty, 1);
    dup2(tty, 2);
    if (tty > 2 && tty != report) close(tty);
  }
  // Every descriptor above 2 goes but the report pipe, which closes itself at the exec.
  const auto last = static_cast<unsigned>(report);
  if (syscall(SYS_close_range, last + 1, ~0u, 0u) == 0) {
    if (last > 3) syscall(SYS_close_range, 3u, last - 1, 0u);
  } else {
    for (int fd = 3; fd < 65536; ++fd) {
      if (fd != report) close(fd);
    }
  }
  execve(path, argv, environ);
  const int error = errno;
  [[maybe_unused]] ssize_t ignored = write(report, &error, sizeof error);
  _exit(127);
}

// Starts `path` as a child; its pid, or the errno value of why it could not start.
pid_t Spawn(const std::string& path, char* const argv[], const std::string& terminal, int& error) {
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    error = errno;
    return -1;
  }
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    BecomeProgram(path.c_str(), argv, terminal.empty() ? nullptr : terminal.c_str(), parent,
                  report[1]);
  }
  const int fork_error = errno;
  close(report[1]);
  if (pid < 0) {
    close(report[0]);
    error = fork_error;
    return -1;
  }
  int exec_error = 0;
  ssize_t got;
  do {
    got = read(report[0], &exec_error, sizeof exec_error);
  } while (got < 0 && errno == EINTR);
  close(report[0]);
  if (got == sizeof exec_error) {
    Reap(pid);
    error = exec_error;
    return -1;
  }
  error = 0;
  return pid;
}

}  // namespace

std::string RunChildProgram(const std::string& name, const std::string& terminal,
                            const ChildWatch& watch) {
  std::string file = ResolveCaseInsensitive(name);
  // Only the current directory counts: the name is never looked up along PATH.
  std::string path = file.find('/') == std::string::npos ? "./" + file : file;
  // A program the door runs directs what runs as the door's account: like calldoor.conf, it is
  // started only when a trusted account keeps it and nobody else may change it (a link to the
  // installed program counts when a trusted account made the link).
  DoorDirResult trust;
  const int checked = OpenDoorDirFile(
      path, {.links = DoorDirRules::kTrustedLink, .trust = DoorDirRules::kDirecting}, trust);
  if (checked >= 0) close(checked);
  if (trust.problem == DoorDirResult::kUntrustedOwner ||
      trust.problem == DoorDirResult::kWritableByOthers) {
    return TrustRefusal(path, trust);
  }

  IgnoredInterrupts ignored;

  std::string argv0 = name;
  char* argv[] = {argv0.data(), nullptr};
  int error = 0;
  const pid_t pid = Spawn(path, argv, terminal, error);
  if (pid < 0) return std::strerror(error);
  WaitFor(pid, watch.fd, watch.check);
  return "";
}

}  // namespace brellix
