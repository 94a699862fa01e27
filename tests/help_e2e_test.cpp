// Asking for help never acts: every program answers -h, --help, -V and --version on standard
// output with status 0 and changes nothing, and refuses an unknown option with status 1 or 2 on
// standard error, also changing nothing, run in a door directory as a SysOp would try it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "tests/built_programs.h"
#include "tests/door_directory.h"
#include "tests/pty_harness.h"

// One test runs each listed program once per option word through RunIn, which spawns it in the
// harness's directory and collects its two output streams through separate pipes. The directory is
// snapshotted once, before the first run, and compared after each run, so a file changed by one
// program also fails the checks of those after it. The harness only supplies that directory here:
// no door is started on its terminals.
extern char** environ;

namespace brellix::e2e {
namespace {

struct Program {
  // The version line must match this spelling exactly, while the usage line is compared with case
  // folded.
  const char* name;  // as it calls itself
  std::string path;
};

struct Ran {
  // Stays -1 when the spawn fails or a signal ends the program, which no status check in the test
  // accepts.
  int status = -1;
  std::string out, err;
};

// Takes over fd: reads until end of file or an error, then closes it.
std::string ReadAll(int fd) {
  std::string text;
  char buffer[4096];
  for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, got);
  close(fd);
  return text;
}

// Runs `path word` in `dir` with standard input on /dev/null, output and error apart.
Ran RunIn(const std::string& dir, const std::string& path, const std::string& word) {
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  std::vector<char*> argv = {const_cast<char*>(path.c_str()), const_cast<char*>(word.c_str()),
                             nullptr};
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write ends must go before the reads, or ReadAll would wait forever for an end of
  // file that its own descriptors hold back.
  close(out[1]);
  close(err[1]);
  Ran run;
  run.out = ReadAll(out[0]);
  run.err = ReadAll(err[0]);
  int status = 0;
  if (spawned == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
    run.status = WEXITSTATUS(status);
  }
  return run;
}

std::string Lower(std::string text) {
  // The cast to unsigned char matters: tolower is undefined for negative values other than EOF,
  // which a plain char above 127 can give.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::vector<Program> Programs() {
  std::vector<Program> programs = {
      {"calldoor", kCalldoor},
      {"BELLUP", kBellUp},
      {"BELLDOWN", kBellDown},
      {"brellix-console", kConsole},
      {"brellix-web", BRELLIX_WEB_PATH},
      {"tunetool", BRELLIX_TUNETOOL_PATH},
      {"tuneplayer", BRELLIX_TUNEPLAYER_PATH},
      {"SONGA", BRELLIX_SONGA_PATH},
      {"tunec", BRELLIX_TUNEC_PATH},
      {"tunejoin", BRELLIX_TUNEJOIN_PATH},
      {"dosimage", BRELLIX_DOSIMAGE_PATH},
  };
  // A program with an empty path is left out of the run and does not count as a failure.
  std::erase_if(programs, [](const Program& p) { return p.path.empty(); });
  return programs;
}

TEST(HelpNeverActs, EveryProgramAnswersHelpAndVersionAndRefusesABadOptionChangingNothing) {
  Harness h;
  ASSERT_TRUE(h.ok()) << h.error();
  LayOutDoor(h, "YES");
  h.WriteFile("calldoor.conf", "node 2\n");
  const auto files_before = Snapshot(h);
  for (const Program& program : Programs()) {
    for (const std::string word : {"-h", "--help", "-V", "--version", "--bogus-option"}) {
      SCOPED_TRACE(std::string(program.name) + " " + word);
      const Ran run = RunIn(h.dir(), program.path, word);
      if (word == "-h" || word == "--help") {
        EXPECT_EQ(run.status, 0);
        // rfind from position 0 can match only at the start, so this is a prefix test: "Usage:
        // BELLUP FILE" folds to "usage: bellup file" and gives 0, other text gives npos.
        EXPECT_EQ(Lower(run.out).rfind("usage: " + Lower(program.name), 0), 0u) << run.out;
        EXPECT_EQ(run.err, "");
      } else if (word == "-V" || word == "--version") {
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, std::string(program.name) + " (Brellix) 2.00\n");
        EXPECT_EQ(run.err, "");
      } else {
        EXPECT_TRUE(run.status == 1 || run.status == 2) << run.status;
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err, "");
      }
      EXPECT_EQ(Snapshot(h), files_before);
    }
  }
}

}  // namespace
}  // namespace brellix::e2e
