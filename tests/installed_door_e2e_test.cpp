// The door as the Debian package installs it: brellix-setup (the command BRELLIX_SETUP names)
// lays out a door directory around what the SysOp has there already, and a call runs there,
// a tune program included, with the installed programs. scripts/package.sh --test runs this;
// without BRELLIX_SETUP it skips.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "tests/door_directory.h"
#include "tests/pty_harness.h"

namespace brellix::e2e {
namespace {

struct ProgramRun {
  int status = -1;
  std::string output;
};

// Runs `program` with `args`, standard output and error collected; no terminal.
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> words = {program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  int out[2];
  if (pipe(out) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(out[1], 2);
    close(out[0]);
    close(out[1]);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(out[1]);
  ProgramRun run;
  char buffer[4096];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) run.output.append(buffer, n);
  close(out[0]);
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
    run.status = WEXITSTATUS(status);
  }
  return run;
}

std::string LinkTarget(const std::string& path) {
  char target[4096];
  const ssize_t n = readlink(path.c_str(), target, sizeof target);
  return n < 0 ? "<not a link>" : std::string(target, n);
}

// Every entry of the door directory: a link as "-> TARGET", a file by its bytes.
std::map<std::string, std::string> Entries(const Harness& h) {
  std::map<std::string, std::string> entries;
  for (const auto& name : h.ListDir()) {
    struct stat info = {};
    const std::string path = h.dir() + "/" + name;
    lstat(path.c_str(), &info);
    entries[name] = S_ISLNK(info.st_mode) ? "-> " + LinkTarget(path)
                                          : h.ReadFile(name).value_or("<unreadable>");
  }
  return entries;
}

TEST(InstalledDoor, SetupKeepsWhatIsThereAndACallRunsInTheDirectory) {
  const char* setup = std::getenv("BRELLIX_SETUP");
  if (setup == nullptr) GTEST_SKIP() << "BRELLIX_SETUP names no installed brellix-setup";
  Harness h;
  ASSERT_TRUE(h.ok()) << h.error();
  // The SysOp's own: the line as COM1 (the harness's), a CONFIG.DAT in lower case, the drop
  // file the BBS wrote.
  h.WriteFile("config.dat", kConfigDat);
  h.WriteFile("DOOR.SYS", DoorSys({}));
  const std::map<std::string, std::string> own = Entries(h);

  // Root names the door's account (here root itself, whose doors this test runs).
  const std::vector<std::string> as_owner =
      geteuid() == 0 ? std::vector<std::string>{"--owner", "root", h.dir()}
                     : std::vector<std::string>{h.dir()};
  const ProgramRun first = RunProgram(setup, as_owner);
  ASSERT_EQ(first.status, 0) << first.output;
  std::map<std::string, std::string> entries = Entries(h);
  for (const auto& [name, what] : own) EXPECT_EQ(entries[name], what) << name << " kept";
  EXPECT_EQ(entries.count("CONFIG.DAT"), 0u) << "config.dat is CONFIG.DAT to the door";
  EXPECT_EQ(entries["PAGE.DAT"], "YES\r\n") << "the sample copied";
  for (const char* program :
       {"calldoor", "BELLUP", "BELLDOWN", "SONGA.EXE", "SONGB.EXE", "SONGC.EXE", "SONGD.EXE"}) {
    SCOPED_TRACE(program);
    EXPECT_TRUE(entries[program].starts_with("-> /")) << entries[program];
    EXPECT_EQ(access((h.dir() + "/" + program).c_str(), X_OK), 0);
  }

  for (const char* sample : {"DOOR32.SYS", "DOOR32-SOCKET.SYS"}) {
    EXPECT_TRUE(entries[sample].starts_with("0\r\n") || entries[sample].starts_with("2\n"))
        << sample << ": " << entries[sample];
  }
  EXPECT_TRUE(h.ReadFile("nodes/line1.sys").value_or("").starts_with("COM1:\r\n"));
  EXPECT_TRUE(entries["calldoor.conf"].starts_with("# calldoor.conf: options"));
  EXPECT_TRUE(entries["wwiv-chain"].starts_with("#!/bin/sh\n")) << entries["wwiv-chain"];
  EXPECT_EQ(access((h.dir() + "/wwiv-chain").c_str(), X_OK), 0);

  const ProgramRun help = RunProgram(setup, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.output.starts_with("usage: brellix-setup DIR\n")) << help.output;

  const ProgramRun again = RunProgram(setup, as_owner);
  EXPECT_EQ(again.status, 0) << again.output;
  EXPECT_EQ(Entries(h), entries) << "a second run changes nothing";
  EXPECT_NE(again.output.find("kept"), std::string::npos) << again.output;

  // A call: the menu, the warning tune cut short at the SysOp's keyboard, goodbye.
  ASSERT_TRUE(h.Start(h.dir() + "/calldoor"));
  ASSERT_TRUE(h.ExpectCaller(kPrompt)) << Printable(h.CallerOutput());
  EXPECT_EQ(h.CallerOutput().substr(0, h.CallerCursor()), PlainMenuBytes());
  ASSERT_TRUE(h.WaitUntilWaiting());
  ASSERT_TRUE(h.SendCaller("4"));
  ASSERT_TRUE(h.ExpectCaller("4"));
  ASSERT_TRUE(h.WaitUntilWaiting());
  ASSERT_TRUE(h.SendCaller("\r"));
  ASSERT_TRUE(h.ExpectSysop("abort the page")) << "the tune program's banner";
  ASSERT_TRUE(h.SendKeys(" "));
  ASSERT_TRUE(h.ExpectCaller(kPrompt, milliseconds(20000)));
  ASSERT_TRUE(h.WaitUntilWaiting());
  ASSERT_TRUE(h.SendCaller("6"));
  ASSERT_TRUE(h.ExpectCaller("6"));
  ASSERT_TRUE(h.WaitUntilWaiting());
  ASSERT_TRUE(h.SendCaller("\r"));
  const ExitResult result = h.WaitExit();
  EXPECT_TRUE(result.ExitedWith(0)) << result.Describe();
}

}  // namespace
}  // namespace brellix::e2e
