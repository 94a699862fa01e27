#include "platform/child_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/case_insensitive_path.h"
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

void WaitFor(pid_t pid) {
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
    pollfd entries[2] = {{child.get(), POLLIN, 0}, {EndSignalFd(), POLLIN, 0}};
    int ready = poll(entries, 2, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready > 0 && entries[0].revents == 0) continue;  // The end signal: handled above.
    Reap(pid);
    return;
  }
}

}  // namespace

std::string RunChildProgram(const std::string& name, const std::string& terminal) {
  std::string file = ResolveCaseInsensitive(name);
  // Only the current directory counts: the name is never looked up along PATH.
  std::string path = file.find('/') == std::string::npos ? "./" + file : file;

  IgnoredInterrupts ignored;

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t all;
  sigfillset(&all);
  sigdelset(&all, SIGKILL);
  sigdelset(&all, SIGSTOP);
  posix_spawnattr_setsigdefault(&attributes, &all);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (!terminal.empty()) flags |= POSIX_SPAWN_SETSID;
  posix_spawnattr_setflags(&attributes, flags);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!terminal.empty()) {
    // Opened after setsid, so it becomes the new session's controlling terminal.
    posix_spawn_file_actions_addopen(&actions, 0, terminal.c_str(), O_RDWR, 0);
    posix_spawn_file_actions_adddup2(&actions, 0, 1);
    posix_spawn_file_actions_adddup2(&actions, 0, 2);
  }
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  std::string argv0 = name;
  char* argv[] = {argv0.data(), nullptr};
  pid_t pid = 0;
  int error = posix_spawn(&pid, path.c_str(), &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) return std::strerror(error);
  WaitFor(pid);
  return "";
}

}  // namespace brellix
