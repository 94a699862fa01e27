/*
 * Checks both ways out of a pause: running its full length, and being ended early by SIGTERM. The
 * second case runs in a death test, since it ends the process.
 */
#include "platform/sleep_pauser.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "gtest/gtest.h"
#include "platform/program_end.h"

namespace brellix {
namespace {

using std::chrono::milliseconds;

TEST(SleepPauserTest, PausesAtLeastTheLengthAsked) {
  for (milliseconds length : {milliseconds(0), milliseconds(1), milliseconds(30)}) {
    auto start = std::chrono::steady_clock::now();
    SleepPauser().Pause(length);
    EXPECT_GE(std::chrono::steady_clock::now() - start, length) << length.count() << " ms";
  }
}

TEST(SleepPauserDeathTest, EndSignalCutsThePauseShort) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        alarm(10);  // A pause that ignored the signal would end by SIGALRM, not by SIGTERM.
        InstallEndSignals();
        pid_t parent = getpid();
        pid_t child = fork();
        if (child == 0) {
          // The delay gives the parent time to get into its pause before the signal comes.
          usleep(20 * 1000);
          // If the parent has already ended, getppid() no longer matches and no signal goes to a
          // reused process number.
          if (getppid() == parent) kill(parent, SIGTERM);
          _exit(0);
        }
        int status = RunMain("calldoor", [] {
          // A pause that ran out would give status 2; the signal must give 128 + SIGTERM instead.
          SleepPauser().Pause(std::chrono::seconds(60));
          return 2;
        });
        waitpid(child, nullptr, 0);
        _exit(status);
      },
      testing::ExitedWithCode(128 + SIGTERM), "");
}

}  // namespace
}  // namespace brellix
