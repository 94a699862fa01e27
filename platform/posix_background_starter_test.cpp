// Real programs started beside the test: what they get and what they do not.
#include "platform/posix_background_starter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace brellix {
namespace {

class BackgroundStart : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X's in place, so the pattern has to be a writable string, and `dir`
    // is taken from it only once the directory exists.
    std::string pattern = (std::filesystem::temp_directory_path() / "bgstart-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  std::string Read(const std::string& name) {
    std::ifstream in(dir + "/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // A starter whose programs write to `name` in the scratch directory.
  std::function<int()> To(const std::string& name) {
    // `name` is captured by value because the starter keeps this function after To has returned.
    // Each call opens the file anew, and O_APPEND makes a later start add to it instead of writing
    // over it.
    return [this, name] {
      return open((dir + "/" + name).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    };
  }

  // Waits, bounded, until `pid` has ended.
  bool Ends(PosixBackgroundStarter& starter, pid_t pid) {
    // 500 tries 10 ms apart give a program about 5 seconds before the test fails.
    for (int i = 0; i < 500; ++i) {
      if (starter.Finished(pid)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  std::string dir;
};

TEST_F(BackgroundStart, OutputToTheLogNoInputNoDescriptorOfOursAndTheEnvironmentAdded) {
  // A descriptor the test holds without close-on-exec, as an inherited one would be.
  const int held = open("/dev/null", O_RDONLY);
  ASSERT_GE(held, 3);
  setenv("BRELLIX_CALLER", "the door's own", 1);
  PosixBackgroundStarter starter(To("out.log"));
  // `read` meets the end of /dev/null at once, so "got input" stays out, and field 6 of
  // /proc/PID/stat is the session id, equal to the shell's own pid only when the shell leads a
  // session.
  const std::string script =
      "echo out; echo err >&2; read line && echo got input; "
      "[ -e /proc/$$/fd/" +
      std::to_string(held) +
      " ] && echo leaked; "
      "printf '%s|%s|%s\\n' \"$BRELLIX_CALLER\" \"$EXTRA\" \"$HOME\"; "
      "[ \"$(cut -d' ' -f6 /proc/$$/stat)\" = $$ ] && echo own session";
  pid_t pid = 0;
  ASSERT_EQ(starter.Start({"/bin/sh", "-c", script}, {"BRELLIX_CALLER=$(x) 'y'", "EXTRA=z"}, pid),
            0);
  ASSERT_TRUE(Ends(starter, pid));
  const std::string home = getenv("HOME") ? getenv("HOME") : "";
  // The quotes and `$(x)` come back literally because nothing expands the entries on the way, and
  // HOME, which is not passed to Start, shows that the caller's environment is inherited.
  EXPECT_EQ(Read("out.log"), "out\nerr\n$(x) 'y'|z|" + home + "\nown session\n");
  close(held);
  unsetenv("BRELLIX_CALLER");
}

TEST_F(BackgroundStart, IsNotWaitedForAndFinishedTellsWhenItHasEnded) {
  PosixBackgroundStarter starter(To("out.log"));
  std::ofstream(dir + "/GO").close();
  std::filesystem::remove(dir + "/GO");
  pid_t pid = 0;
  const auto before = std::chrono::steady_clock::now();
  // The script loops until GO exists, so a Start that waited for its program would hang here.
  ASSERT_EQ(starter.Start({"/bin/sh", "-c", "while [ ! -e " + dir + "/GO ]; do sleep 0.01; done"},
                          {}, pid),
            0);
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
  EXPECT_FALSE(starter.Finished(pid));
  std::ofstream(dir + "/GO").close();
  EXPECT_TRUE(Ends(starter, pid));
}

TEST_F(BackgroundStart, AProgramIsReapedAsSoonAsItEndsWithoutWaitingForFinished) {
  PosixBackgroundStarter starter(To("out.log"));
  pid_t pid = 0;
  ASSERT_EQ(starter.Start({"/bin/true"}, {}, pid), 0);
  // A zombie keeps its /proc entry until it is waited for, so the entry going away proves the
  // reaping; Finished is not called until then, so it cannot be what reaped the program.
  const std::string stat = "/proc/" + std::to_string(pid) + "/stat";
  bool gone = false;
  for (int i = 0; i < 500 && !gone; ++i) {
    gone = !std::filesystem::exists(stat);
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone) << "a zombie waits for Finished";
  EXPECT_TRUE(starter.Finished(pid));
}

TEST_F(BackgroundStart, AProgramThatCannotStartGivesTheReason) {
  PosixBackgroundStarter starter(To("out.log"));
  pid_t pid = 0;
  EXPECT_NE(starter.Start({dir + "/missing"}, {}, pid), 0);
}

TEST_F(BackgroundStart, WithoutAnOutputTheProgramWritesToNothingAndRuns) {
  PosixBackgroundStarter starter([] { return -1; });
  pid_t pid = 0;
  // With both outputs lost, the file `ran` is the only trace that the script got to its end.
  ASSERT_EQ(
      starter.Start({"/bin/sh", "-c", "echo lost; echo lost >&2; touch " + dir + "/ran"}, {}, pid),
      0);
  ASSERT_TRUE(Ends(starter, pid));
  EXPECT_TRUE(std::filesystem::exists(dir + "/ran"));
}

}  // namespace
}  // namespace brellix
