#include "platform/shell_job_terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace brellix {
namespace {

// Opens a new pseudo-terminal's slave (without making it anyone's controlling terminal) and
// returns it; the master stays open in `master`.
int OpenPtySlave(int& master) {
  master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return -1;
  return open(ptsname(master), O_RDWR | O_NOCTTY);
}

// Sessions belong to the whole process: the answers are taken in a child that leads a session
// with `terminal` as its controlling terminal, and in that child's own child (a shell's job),
// and sent back one byte per answer.
std::string AnswersInASessionOn(int terminal, int other_terminal) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return "no pipe";
  const pid_t leader = fork();
  if (leader == 0) {
    close(pipe_fds[0]);
    if (setsid() < 0 || ioctl(terminal, TIOCSCTTY, 0) != 0) _exit(2);
    int unrelated[2];
    if (pipe(unrelated) != 0) _exit(3);
    const int closed = 250;
    close(closed);
    auto answer = [&](int fd) {
      const char c = IsShellJobTerminal(fd) ? '1' : '0';
      return write(pipe_fds[1], &c, 1) == 1;
    };
    // The leader: a program that handed the terminal to the door.
    if (!answer(terminal)) _exit(4);
    const pid_t job = fork();
    if (job == 0) {
      // A job started by the session's leader.
      const bool sent =
          answer(terminal) && answer(other_terminal) && answer(unrelated[1]) && answer(closed);
      _exit(sent ? 0 : 5);
    }
    int status = 0;
    if (job < 0 || waitpid(job, &status, 0) != job) _exit(6);
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 7);
  }
  close(pipe_fds[1]);
  std::string answers;
  char buffer[16];
  for (ssize_t got; (got = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) {
    answers.append(buffer, got);
  }
  close(pipe_fds[0]);
  int status = 0;
  if (leader < 0 || waitpid(leader, &status, 0) != leader) return "no child";
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return answers + " child status " + std::to_string(status);
  }
  return answers;
}

TEST(ShellJobTerminal, OnlyTheControllingTerminalOfAJobThatDoesNotLeadItsSession) {
  int master = -1;
  int other_master = -1;
  const int terminal = OpenPtySlave(master);
  const int other_terminal = OpenPtySlave(other_master);
  ASSERT_GE(terminal, 0);
  ASSERT_GE(other_terminal, 0);
  // In order: the session leader on its terminal; the job on that terminal, on a terminal that
  // is not its controlling one, on a pipe, on a closed descriptor.
  EXPECT_EQ(AnswersInASessionOn(terminal, other_terminal), "01000");
  for (const int fd : {terminal, other_terminal, master, other_master}) close(fd);
}

}  // namespace
}  // namespace brellix
