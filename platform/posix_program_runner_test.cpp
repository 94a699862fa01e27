#include "platform/posix_program_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/program_end.h"
#include "platform/test_pty.h"

namespace brellix {
namespace {

class RecordingScreen : public Screen {
 public:
  void Print(std::string_view text) override { lines.back().append(text); }
  void PrintLine(std::string_view text) override {
    lines.back().append(text);
    lines.emplace_back();
  }
  void SetColor(int) override {}
  void Clear() override {}
  std::vector<std::string> lines{""};
};

// A scratch door directory as the current directory, a terminal for the keyboard, and a runner.
class PosixProgramRunnerTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/brellix-runner-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    ASSERT_NE(getcwd(saved_cwd_, sizeof saved_cwd_), nullptr);
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    ASSERT_TRUE(pty_.ok());
    tcgetattr(pty_.slave(), &found_);
    setenv("BRELLIX_TEST_TTY", pty_.path().c_str(), 1);
  }
  void TearDown() override {
    unsetenv("BRELLIX_TEST_TTY");
    [[maybe_unused]] int ignored = chdir(saved_cwd_);
    EXPECT_EQ(std::system(("rm -rf " + dir_).c_str()), 0);
  }

  static void Script(const std::string& name, const std::string& body, mode_t mode = 0755) {
    std::ofstream(name) << "#!/bin/sh\n" << body;
    chmod(name.c_str(), mode);
  }

  static std::string Contents(const std::string& name) {
    std::ifstream in(name);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  bool KeyboardRaw() const {
    termios now;
    tcgetattr(pty_.slave(), &now);
    return (now.c_lflag & ICANON) == 0 && (found_.c_lflag & ICANON) != 0;
  }

  std::string dir_;
  char saved_cwd_[4096];
  TestPty pty_;
  termios found_ = {};
  RecordingScreen screen_;
};

TEST_F(PosixProgramRunnerTest, ProgramThatCannotStartIsOneLineOnTheScreen) {
  const struct {
    const char* name;
    std::string setup;  // shell commands run in the door directory
    std::string line;
  } cases[] = {
      {"missing", "true", "calldoor: SONGD.EXE: cannot start: No such file or directory"},
      {"not executable", "printf '#!/bin/sh\\n' > SONGD.EXE",
       "calldoor: SONGD.EXE: cannot start: Permission denied"},
      {"a directory", "mkdir SONGD.EXE", "calldoor: SONGD.EXE: cannot start: Permission denied"},
      {"not a program", "printf 'MZ\\x90\\x00' > SONGD.EXE; chmod +x SONGD.EXE",
       "calldoor: SONGD.EXE: cannot start: Exec format error"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(std::system(("rm -rf " + dir_ + "/*; " + c.setup).c_str()), 0) << c.setup;
    TerminalKeyboard keyboard(pty_.slave());
    PosixProgramRunner runner("calldoor", screen_, keyboard);
    screen_.lines = {""};
    runner.Run("SONGD.EXE");
    EXPECT_EQ(screen_.lines, (std::vector<std::string>{c.line, ""})) << c.name;
    EXPECT_TRUE(KeyboardRaw()) << c.name;
  }
}

// A tune program in the door directory that another account made or may change would run as the
// door's account: it is not started, and the line says whose it is and what mends it.
TEST_F(PosixProgramRunnerTest, AProgramAnotherAccountMayChangeIsNotStarted) {
  const struct {
    const char* name;
    std::string setup;  // shell commands run in the door directory
    std::string said;
  } cases[] = {
      {"the group may change it", "chmod 0775 SONGA.EXE",
       "so other accounts may change it: refused; mend it with: chmod go-w ./SONGA.EXE"},
      {"anyone may change it", "chmod 0757 SONGA.EXE", "chmod go-w ./SONGA.EXE"},
      {"another account's program", "chown 65534 SONGA.EXE", "owned by nobody"},
      {"another account's link to a program",
       "mv SONGA.EXE REAL.EXE; ln -s REAL.EXE SONGA.EXE; chown -h 65534 SONGA.EXE",
       "a symbolic link made by nobody"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (geteuid() != 0 && c.setup.find("chown") != std::string::npos) continue;
    ASSERT_EQ(std::system(("rm -rf " + dir_ + "/*").c_str()), 0);
    Script("SONGA.EXE", "touch RAN\n");
    ASSERT_EQ(std::system(c.setup.c_str()), 0) << c.setup;
    TerminalKeyboard keyboard(pty_.slave());
    PosixProgramRunner runner("calldoor", screen_, keyboard);
    screen_.lines = {""};
    runner.Run("songa.exe");
    ASSERT_EQ(screen_.lines.size(), 2u);
    EXPECT_EQ(screen_.lines[0].rfind("calldoor: songa.exe: cannot start: ./SONGA.EXE: ", 0), 0u)
        << screen_.lines[0];
    EXPECT_NE(screen_.lines[0].find(c.said), std::string::npos) << screen_.lines[0];
    EXPECT_EQ(Contents("RAN"), "") << "it ran";
    EXPECT_FALSE(std::ifstream("RAN").good()) << "it ran";
  }
}

TEST_F(PosixProgramRunnerTest, ChildGetsNoArgumentsNoDescriptorsAndTheTerminalAsFound) {
  Script("songa.exe",
         "echo \"$#\" > args.txt\n"
         "ls /proc/self/fd | tr '\\n' ' ' > fds.txt\n"
         "grep -E '^Sig(Ign|Blk)' /proc/$$/status | cut -f2 | tr '\\n' ' ' > signals.txt\n"
         "stty -a < \"$BRELLIX_TEST_TTY\" | grep -o -- '-\\?icanon' > mode.txt\n"
         "exit 3\n");
  int leaked = open("/dev/null", O_RDONLY);  // Not close-on-exec: the runner must close it.
  ASSERT_GE(leaked, 3);
  signal(SIGPIPE, SIG_IGN);  // The door ignores it; the child must not inherit that.
  TerminalKeyboard keyboard(pty_.slave());
  PosixProgramRunner runner("calldoor", screen_, keyboard);
  runner.Run("SONGA.EXE");
  signal(SIGPIPE, SIG_DFL);
  close(leaked);

  EXPECT_EQ(screen_.lines, std::vector<std::string>{""});
  EXPECT_EQ(Contents("args.txt"), "0\n");
  EXPECT_EQ(Contents("fds.txt"), "0 1 2 3 ");  // 3 is ls reading the list.
  // Blocked, then ignored. Only the classic signals 1-31 are looked at: the C library keeps its
  // own internal ones (32, 33) out of the caller's hands.
  unsigned long long blocked = 0, ignored = 0;
  ASSERT_EQ(std::sscanf(Contents("signals.txt").c_str(), "%llx %llx", &blocked, &ignored), 2);
  EXPECT_EQ(blocked, 0u);
  EXPECT_EQ(ignored & 0x7fffffffu, 0u);
  EXPECT_EQ(Contents("mode.txt"), "icanon\n");
  EXPECT_TRUE(KeyboardRaw());
}

TEST_F(PosixProgramRunnerTest, InterruptDuringTheTuneLeavesTheDoorRunning) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Script("SONGB.EXE", "kill -INT $PPID\nkill -QUIT $PPID\necho played > done.txt\n");
  EXPECT_EXIT(
      {
        alarm(10);
        InstallEndSignals();
        TerminalKeyboard keyboard(pty_.slave());
        PosixProgramRunner runner("calldoor", screen_, keyboard);
        int status = RunMain("calldoor", [&] {
          runner.Run("SONGB.EXE");
          ThrowIfEndSignal();  // The interrupt went to the tune alone.
          if (Contents("done.txt") != "played\n") return 2;
          struct sigaction now = {};
          sigaction(SIGINT, nullptr, &now);
          if (now.sa_handler == SIG_IGN) return 3;  // Ctrl-C must end the door again.
          raise(SIGTERM);
          ThrowIfEndSignal();
          return 4;
        });
        TearDown();
        _exit(status);
      },
      testing::ExitedWithCode(128 + SIGTERM), "");
}

TEST_F(PosixProgramRunnerTest, HangUpDuringTheTuneStopsItAndEndsTheDoor) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Script("SONGC.EXE", "echo $$ > pid.txt\nkill -HUP $PPID\nexec sleep 30\n");
  EXPECT_EXIT(
      {
        alarm(10);
        InstallEndSignals();
        int status = RunMain("calldoor", [&] {
          TerminalKeyboard keyboard(pty_.slave());
          PosixProgramRunner runner("calldoor", screen_, keyboard);
          runner.Run("SONGC.EXE");
          return 2;
        });
        pid_t child = std::atoi(Contents("pid.txt").c_str());
        if (child <= 0 || kill(child, 0) == 0) status = 3;  // Still there: not stopped/reaped.
        termios now;
        tcgetattr(pty_.slave(), &now);
        if ((now.c_lflag & ICANON) == 0) status = 4;  // The terminal was left raw.
        TearDown();
        _exit(status);
      },
      testing::ExitedWithCode(128 + SIGHUP), "");
}

// The watched descriptor (the serial kit's input event) wakes the wait; its check either lets
// the tune play on (bytes from the caller) or ends the door (the caller hung up), and then the
// tune is stopped, even one that ignores SIGTERM.
TEST_F(PosixProgramRunnerTest, AWatchedLineThatEndsTheDoorStopsTheTune) {
  Script("SONGD.EXE", "trap '' TERM\necho $$ > pid.txt\nexec sleep 30\n");
  const int event = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  ASSERT_GE(event, 0);
  TerminalKeyboard keyboard(pty_.slave());
  PosixProgramRunner runner("calldoor", screen_, keyboard);
  int checks = 0;
  runner.WatchWhileRunning(event, [&] {
    if (Contents("pid.txt").empty()) {
      usleep(10 * 1000);  // The tune has not begun yet.
    } else if (++checks == 3) {
      EndProgram(0);  // The third wake-up is the hang-up.
    }
    const std::uint64_t one = 1;  // Bytes again: the wait must not spin on the old ones.
    [[maybe_unused]] ssize_t ignored = write(event, &one, sizeof one);
  });
  const std::uint64_t one = 1;
  ASSERT_EQ(write(event, &one, sizeof one), 8);
  try {
    runner.Run("SONGD.EXE");
    ADD_FAILURE() << "the tune's end was waited for";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.status, 0);
  }
  EXPECT_EQ(checks, 3);
  const pid_t child = std::atoi(Contents("pid.txt").c_str());
  EXPECT_GT(child, 0);
  EXPECT_NE(kill(child, 0), 0) << "the tune was not stopped and reaped";
  EXPECT_TRUE(KeyboardRaw()) << "the keyboard was not taken back";
  close(event);
}

}  // namespace
}  // namespace brellix
