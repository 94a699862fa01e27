#include "platform/program_end.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

#include "gtest/gtest.h"

namespace brellix {
namespace {

// Runs `body` under RunMain with standard error captured; gives the status and what was written.
std::pair<int, std::string> RunCapturingStderr(const std::function<int()>& body) {
  std::FILE* capture = std::tmpfile();
  // RunMain's default sink writes to descriptor 2 itself, so the descriptor is swapped rather than
  // a stdio stream. The duplicate is the only way back to the real standard error.
  int saved = dup(STDERR_FILENO);
  dup2(fileno(capture), STDERR_FILENO);
  int status = RunMain("calldoor", body);
  dup2(saved, STDERR_FILENO);
  close(saved);
  std::string written;
  // Descriptor 2 shared its file offset with this stream, so the offset now stands after the
  // written text; without the rewind the loop would read nothing.
  std::rewind(capture);
  for (int c; (c = std::fgetc(capture)) != EOF;) written.push_back(static_cast<char>(c));
  std::fclose(capture);
  return {status, written};
}

// One row of a table test. `stderr_text` is the expected standard error in the first test and the
// expected sink text in the second, where "|" closes each line.
struct WayOut {
  const char* name;
  std::function<int()> body;
  int status;
  std::string stderr_text;
};

// In the last row the bytes 0x1b and 0x07 must come out as the UTF-8 of a left arrow and a bullet,
// so the terminal gets no control byte but the final line end.
TEST(RunMainTest, EachWayOutGivesItsStatusAndAtMostOneLine) {
  const WayOut cases[] = {
      {"normal return", [] { return 7; }, 7, ""},
      {"end program", []() -> int { EndProgram(3); }, 3, ""},
      {"end program zero", []() -> int { EndProgram(0); }, 0, ""},
      {"run-time failure", []() -> int { FailRunTime("config.dat", "No such file or directory"); },
       1, "calldoor: config.dat: No such file or directory\n"},
      {"standard exception", []() -> int { throw std::runtime_error("bad state"); }, 1,
       "calldoor: internal error: bad state\n"},
      {"escape sequence in a file name is shown, not obeyed",
       []() -> int { FailRunTime("C:\\\x1b[2J\x07.SYS", "No such file or directory"); }, 1,
       "calldoor: C:\\\xe2\x86\x90[2J\xe2\x80\xa2.SYS: No such file or directory\n"},
  };
  for (const WayOut& way : cases) {
    auto [status, text] = RunCapturingStderr(way.body);
    EXPECT_EQ(status, way.status) << way.name;
    EXPECT_EQ(text, way.stderr_text) << way.name;
  }
}

// A program whose standard error is not the SysOp's hands every failure line to its sink: one
// call per failure, nothing on standard error.
TEST(RunMainTest, ASinkGetsEachFailureLineAndStandardErrorNothing) {
  const WayOut cases[] = {
      {"normal return", [] { return 7; }, 7, ""},
      {"end program", []() -> int { EndProgram(2); }, 2, ""},
      {"run-time failure", []() -> int { FailRunTime("DOOR32.SYS", "is not a text file"); }, 1,
       "calldoor: DOOR32.SYS: is not a text file|"},
      {"standard exception", []() -> int { throw std::runtime_error("bad state"); }, 1,
       "calldoor: internal error: bad state|"},
      {"control bytes shown as glyphs", []() -> int { FailRunTime("\x1b[2J", "x"); }, 1,
       "calldoor: \xe2\x86\x90[2J: x|"},
  };
  for (const WayOut& way : cases) {
    std::string lines;
    // The inner RunMain turns the way out into a status, so the outer one sees a plain return and
    // serves only to capture standard error. A second sink call would show as a second "|".
    auto [status, text] = RunCapturingStderr([&]() -> int {
      return RunMain("calldoor", way.body, [&](const std::string& line) { lines += line + "|"; });
    });
    EXPECT_EQ(status, way.status) << way.name;
    EXPECT_EQ(lines, way.stderr_text) << way.name;
    EXPECT_EQ(text, "") << way.name;
  }
}

TEST(RunMainTest, ObjectsOfTheBodyAreDestroyedBeforeItReturns) {
  // The flag lives outside the object, so it can still be read after the destructor has run.
  struct Restorer {
    bool* restored;
    ~Restorer() { *restored = true; }
  };
  bool restored_by_end = false;
  bool restored_by_failure = false;
  RunCapturingStderr([&]() -> int {
    Restorer restorer{&restored_by_end};
    EndProgram(0);
  });
  RunCapturingStderr([&]() -> int {
    Restorer restorer{&restored_by_failure};
    FailRunTime("page.dat", "read-only file");
  });
  EXPECT_TRUE(restored_by_end);
  EXPECT_TRUE(restored_by_failure);
}

// Polls with a zero timeout, so it answers at once, and leaves the byte in the pipe. An error or
// hang-up alone does not count as readable.
bool Readable(int fd) {
  pollfd entry = {fd, POLLIN, 0};
  return poll(&entry, 1, 0) == 1 && (entry.revents & POLLIN);
}

// Signal handlers and the recorded signal belong to the whole process, so each case runs in a
// child process of its own.
class EndSignalDeathTest : public testing::TestWithParam<int> {
 protected:
  // In this style the child runs the test binary afresh up to the death statement, so it does not
  // inherit the state of a process that may have threads.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_P(EndSignalDeathTest, SignalWakesTheDescriptorAndEndsWithItsStatus) {
  const int signo = GetParam();
  // Exit codes 2 to 6 tell which step failed. `raise` returns only after the handler has run, so
  // the descriptor can be polled without waiting. For SIGTERM (15) the expected status is 128 + 15
  // = 143; 6 would mean that no signal was recorded.
  EXPECT_EXIT(
      {
        InstallEndSignals();
        int fd = EndSignalFd();
        if (fd < 0 || (fcntl(fd, F_GETFD) & FD_CLOEXEC) == 0) _exit(2);
        if (Readable(fd)) _exit(3);
        ThrowIfEndSignal();  // Nothing has arrived yet: returns.
        struct sigaction installed = {};
        sigaction(signo, nullptr, &installed);
        if (installed.sa_flags & SA_RESTART) _exit(4);
        raise(signo);
        if (!Readable(fd)) _exit(5);
        _exit(RunMain("calldoor", [] {
          ThrowIfEndSignal();
          return 6;
        }));
      },
      testing::ExitedWithCode(128 + signo), "");
}

INSTANTIATE_TEST_SUITE_P(EverySignalThatWouldEndTheProgram, EndSignalDeathTest,
                         testing::Values(SIGHUP, SIGTERM, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2,
                                         SIGALRM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,
                                         SIGPWR, SIGRTMIN, SIGRTMAX),
                         [](const auto& info) {
                           const char* name = sigabbrev_np(info.param);  // "HUP", "TERM", ...
                           // Real-time signals have no abbreviation, so their number makes the
                           // name, which must be unique within the suite.
                           return name != nullptr ? std::string(name)
                                                  : "RT" + std::to_string(info.param);
                         });

// Installed in two steps: an end signal other than a real-time one acts at once; a real-time one
// that comes before CompleteEndSignals is held, not lost, and acts the moment it completes; a
// child started in between gets it unblocked.
TEST_P(EndSignalDeathTest, HeldRealTimeSignalActsOnceTheHandlersAreComplete) {
  const int signo = GetParam();
  const bool real_time = signo >= SIGRTMIN;
  EXPECT_EXIT(
      {
        InstallEndSignalsHoldingRealTime();
        const int fd = EndSignalFd();
        if (fd < 0) _exit(2);
        const pid_t child = real_time ? fork() : -1;
        if (child == 0) {
          // What a child is handed (child_program.h unblocks them all before its exec).
          sigset_t none;
          sigemptyset(&none);
          sigprocmask(SIG_SETMASK, &none, nullptr);
          raise(signo);
          _exit(0);
        }
        int child_status = 0;
        if (real_time && (waitpid(child, &child_status, 0) != child || !WIFSIGNALED(child_status) ||
                          WTERMSIG(child_status) != signo)) {
          _exit(3);
        }
        raise(signo);
        if (Readable(fd) == real_time) _exit(4);  // held exactly when it is a real-time one
        CompleteEndSignals();
        if (!Readable(fd)) _exit(5);
        CompleteEndSignals();  // a second call changes nothing
        struct sigaction installed = {};
        sigaction(signo, nullptr, &installed);
        if (installed.sa_handler == SIG_DFL || (installed.sa_flags & SA_RESTART)) _exit(6);
        _exit(RunMain("calldoor", [] {
          ThrowIfEndSignal();
          return 7;
        }));
      },
      testing::ExitedWithCode(128 + signo), "");
}

// The signals after SIGSYS do not end a process by default: they stop it, continue it or are
// ignored. If SIGCHLD or SIGWINCH were in the set, a child's exit or a resized window would end
// the program.
TEST(EndSignalSet, LeavesOutTheUncatchableTheIgnoredAndTheFaults) {
  const sigset_t set = EndSignalSet();
  for (int signo : {SIGKILL, SIGSTOP, SIGPIPE, SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGABRT,
                    SIGSYS, SIGCHLD, SIGCONT, SIGTSTP, SIGTTIN, SIGTTOU, SIGWINCH, SIGURG}) {
    EXPECT_EQ(sigismember(&set, signo), 0) << sigabbrev_np(signo);
  }
}

TEST(EndSignalDeathTest, BlockingReadReturnsOnEndSignal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        InstallEndSignals();
        int fds[2];
        if (pipe(fds) != 0) _exit(2);
        alarm(5);  // Bounds the test if the read were restarted: SIGALRM would give its status.
        // The signal comes from another process, repeated until it finds the read waiting.
        pid_t parent = getpid();
        pid_t child = fork();
        if (child == 0) {
          // The parent process ID changes once the parent is gone, so the loop ends by itself and
          // does not go on signalling an ID that another process may get.
          while (getppid() == parent) {
            kill(parent, SIGTERM);
            usleep(20 * 1000);
          }
          _exit(0);
        }
        char byte;
        ssize_t got = read(fds[0], &byte, 1);
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        if (got != -1 || errno != EINTR) _exit(3);
        _exit(RunMain("calldoor", [] {
          // SIGTERM was recorded before the read returned, so this throws and the status is 143; 4
          // would mean that the read was interrupted with nothing recorded.
          ThrowIfEndSignal();
          return 4;
        }));
      },
      testing::ExitedWithCode(128 + SIGTERM), "");
}

// Another thread asks for the end while this one waits on EndSignalFd; exits with the status.
[[noreturn]] void WaitForARequestedEnd() {
  InstallEndSignals();
  alarm(5);
  std::thread asker([] {
    RequestEnd(0);
    RequestEnd(9);  // the first request wins
  });
  pollfd wait = {EndSignalFd(), POLLIN, 0};
  const int ready = poll(&wait, 1, -1);
  asker.join();
  if (ready != 1) _exit(3);
  _exit(RunMain("calldoor", [] {
    ThrowIfEndSignal();
    return 4;
  }));
}

TEST(EndSignalDeathTest, EndRequestedFromAnotherThreadWakesTheWaitAndGivesItsStatus) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(WaitForARequestedEnd(), testing::ExitedWithCode(0), "");
}

TEST(EndSignalDeathTest, EndSignalWinsOverARequestedEnd) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        InstallEndSignals();
        RequestEnd(0);
        raise(SIGHUP);
        _exit(RunMain("calldoor", [] {
          ThrowIfEndSignal();
          return 4;
        }));
      },
      testing::ExitedWithCode(128 + SIGHUP), "");
}

// With the only read end closed, the write raises SIGPIPE. Its default action would kill the
// child, which ExitedWithCode rejects; ignored, it leaves the write to fail with EPIPE.
TEST(EndSignalDeathTest, BrokenPipeGivesAWriteErrorInsteadOfEndingTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        InstallEndSignals();
        int fds[2];
        if (pipe(fds) != 0) _exit(2);
        close(fds[0]);
        ssize_t written = write(fds[1], "x", 1);
        _exit(written == -1 && errno == EPIPE ? 0 : 3);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace brellix
