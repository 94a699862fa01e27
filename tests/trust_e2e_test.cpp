// The door and the console on a BBS machine that is not kind to them, tried as a hostile local
// account and a careless SysOp would: descriptors closed at start, every signal that ends a
// process, a door directory another account can write. Each fault is made real with the built
// programs.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "console/console_seat.h"
#include "console/console_socket.h"
#include "door/call_setup.h"
#include "testing/test_account.h"
#include "tests/built_programs.h"
#include "tests/console_runs.h"
#include "tests/door_directory.h"
#include "tests/door_run_fixture.h"
#include "tests/proc_state.h"
#include "tests/pty_harness.h"

namespace brellix::e2e {
namespace {

const CallerSeat kStdio = {CallerSeat::kStdio};
const CallerSeat kSocket = {CallerSeat::kSocket, 5};

// Starts calldoor with `args` in `dir` on `node`'s own terminals, as another node of the BBS
// would be started beside the fixture's door.
bool StartDoorIn(Harness& node, const std::string& dir, const std::vector<std::string>& args,
                 CallerSeat seat, const std::vector<std::string>& wrapper = {}) {
  std::vector<std::string> words = {"-c", "cd \"$0\" && exec \"$@\"", dir};
  words.insert(words.end(), wrapper.begin(), wrapper.end());
  words.push_back(kCalldoor);
  words.insert(words.end(), args.begin(), args.end());
  return node.Start("/bin/sh", words, seat);
}

// Whether a door answers on `node`'s console socket in `dir`.
bool DoorAnswersOn(const std::string& dir, int node) {
  const int fd = ConnectConsoleSocket(ConsoleSocketPath(dir, node));
  if (fd >= 0) close(fd);
  return fd >= 0;
}

// A console socket that is no door's, on `node`: planted by another account (nobody) in a door
// directory it can write, or held by this account as a hung door would hold it. It answers as a
// door that pages would (recording every byte a client sends it in RECEIVED), accepts and never
// answers, or never accepts, its listen queue full, so that a blocking connect would wait for
// good. pid() is 0 where it could not be made (nobody needs root).
class PlantedDoor {
 public:
  enum class Kind { kAnswersAsPaging, kSilent, kQueueFull };
  struct Plant {
    int node = 1;
    Kind kind = Kind::kAnswersAsPaging;
    bool as_nobody = true;
  };

  explicit PlantedDoor(const std::string& dir) : PlantedDoor(dir, Plant{}) {}
  PlantedDoor(const std::string& dir, Plant plant) {
    const passwd* nobody = getpwnam("nobody");
    if (plant.as_nobody && (geteuid() != 0 || nobody == nullptr)) return;
    const uid_t uid = plant.as_nobody ? nobody->pw_uid : 0;
    const gid_t gid = plant.as_nobody ? nobody->pw_gid : 0;
    if (plant.as_nobody) chmod(dir.c_str(), 0777);  // a door directory others may write
    const std::string path = ConsoleSocketPath(dir, plant.node);
    const std::string received = dir + "/RECEIVED";
    int ready[2];
    if (pipe(ready) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      if (plant.as_nobody && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)) {
        _exit(2);
      }
      Serve(path, received, plant.kind, ready[1]);
    }
    close(ready[1]);
    char byte = 0;
    if (pid_ < 0 || read(ready[0], &byte, 1) != 1) Stop();
    close(ready[0]);
  }
  ~PlantedDoor() { Stop(); }
  PlantedDoor(const PlantedDoor&) = delete;
  PlantedDoor& operator=(const PlantedDoor&) = delete;

  pid_t pid() const { return pid_ > 0 ? pid_ : 0; }

 private:
  // Only system calls here: the child of a test process.
  [[noreturn]] static void Serve(const std::string& path, const std::string& received, Kind kind,
                                 int ready) {
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, kind == Kind::kQueueFull ? 0 : 8) != 0) {
      _exit(3);
    }
    if (kind == Kind::kQueueFull) {
      // One connection of its own, never accepted, fills a queue of none.
      const int filler = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
      if (connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) _exit(6);
    }
    const int record = open(received.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0666);
    if (write(ready, "R", 1) != 1) _exit(4);
    for (;;) {
      if (kind == Kind::kQueueFull) {
        pause();
        continue;
      }
      const int client = accept(listener, nullptr, nullptr);
      if (client < 0 || kind == Kind::kSilent) continue;  // held open, never answered
      char buffer[512];
      ssize_t n = read(client, buffer, sizeof buffer);
      if (n > 0 && write(record, buffer, static_cast<std::size_t>(n)) < 0) _exit(5);
      static const char kStatus[] = "1\tSYSOP\tpaging\n";
      static const char kScreen[] = "OK\n\x1b]0;PWNED\x07\x1b[2JFAKE SCREEN";
      const bool status = n > 0 && std::string_view(buffer, n).find("STATUS") != std::string::npos;
      if (status) {
        [[maybe_unused]] ssize_t sent = send(client, kStatus, sizeof kStatus - 1, MSG_NOSIGNAL);
      } else {
        [[maybe_unused]] ssize_t sent = send(client, kScreen, sizeof kScreen - 1, MSG_NOSIGNAL);
      }
      while ((n = read(client, buffer, sizeof buffer)) > 0) {
        if (write(record, buffer, static_cast<std::size_t>(n)) < 0) _exit(5);
      }
      close(client);
    }
  }

  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  pid_t pid_ = -1;
};

// A door directory for a paging-on call on a BBS of today's line.
class Trust : public DoorRun {
 protected:
  void SetUp() override { SetUpPagingOnBbsCall(); }

  Harness& StartConsole(const std::vector<std::string>& args) {
    return StartConsoleIn(consoles, h.dir(), args);
  }

  // The caller leaves with answer 6 and the door ends with status 0.
  void CallerLeaves() {
    ASSERT_TRUE(CallerTypes("6") && h.WaitUntilWaiting() && h.SendCaller("\r"));
    const ExitResult result = h.WaitExit();
    EXPECT_TRUE(result.ExitedWith(0)) << result.Describe();
  }

  std::vector<std::unique_ptr<Harness>> consoles;
};

// A door started with one of its standard descriptors closed, as some daemons start children.
struct ClosedDescriptor {
  const char* name;
  CallerSeat seat;
  std::vector<std::string> args;
  int closed;
};

void PrintTo(const ClosedDescriptor& c, std::ostream* os) { *os << c.name; }

class ClosedAtStart : public Trust, public ::testing::WithParamInterface<ClosedDescriptor> {};

TEST_P(ClosedAtStart, TheMenuIsSentAndTheDoorWaitsWithoutSpinning) {
  const ClosedDescriptor& c = GetParam();
  std::vector<std::string> args = {
      "-c", "exec " + std::to_string(c.closed) + ">&-; exec \"$0\" \"$@\"", kCalldoor};
  args.insert(args.end(), c.args.begin(), c.args.end());
  ASSERT_TRUE(h.Start("/bin/sh", args, c.seat));
  ASSERT_TRUE(h.ExpectCaller(kPrompt)) << Printable(h.CallerOutput());
  const double before = CpuSecondsOf(h.pid());
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const double used = CpuSecondsOf(h.pid()) - before;
  EXPECT_LT(used, 0.1) << "CPU seconds used in one second at the prompt";
  CallerLeaves();
}

INSTANTIATE_TEST_SUITE_P(
    Descriptors, ClosedAtStart,
    ::testing::Values(ClosedDescriptor{"SocketInputClosed", kSocket, {"--socket", "5"}, 0},
                      ClosedDescriptor{"SocketOutputClosed", kSocket, {"--socket", "5"}, 1},
                      ClosedDescriptor{"SocketErrorClosed", kSocket, {"--socket", "5"}, 2},
                      ClosedDescriptor{"StdioErrorClosed", kStdio, {"--stdio"}, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// Another account plants something at calldoor.log: nothing is written through it, and the door,
// its page command included, goes on (a FIFO nobody reads once hung the first page).
struct PlantedLog {
  const char* name;
  void (*plant)(const std::string& log, const std::string& victim);
};

void PrintTo(const PlantedLog& c, std::ostream* os) { *os << c.name; }

class LogPlanted : public Trust, public ::testing::WithParamInterface<PlantedLog> {};

TEST_P(LogPlanted, NothingIsWrittenThroughItAndTheDoorGoesOn) {
  h.WriteFile("VICTIM", "");
  h.WriteFile("SONGA.EXE", "#!/bin/sh\nexit 0\n", 0755);
  GetParam().plant(h.dir() + "/calldoor.log", h.dir() + "/VICTIM");
  // The second page comes while the first command still sleeps: the door logs a line for it.
  ASSERT_TRUE(h.Start(
      kCalldoor,
      {"--stdio", "--page-command", "echo \"paged by $BRELLIX_CALLER\"; touch PAGED; sleep 2"},
      kStdio));
  ASSERT_TRUE(h.ExpectCaller(kPrompt)) << Printable(h.CallerOutput());
  for (int page = 0; page < 2; ++page) {
    ASSERT_TRUE(CallerTypes("1") && h.WaitUntilWaiting() && h.SendCaller("\r"));
    ASSERT_TRUE(h.ExpectCaller(kPrompt)) << "the page goes on";
  }
  CallerLeaves();
  for (int i = 0; i < 200 && !h.ReadFile("PAGED").has_value(); ++i) usleep(10000);
  EXPECT_TRUE(h.ReadFile("PAGED").has_value()) << "the page command ran";
  EXPECT_EQ(h.ReadFile("VICTIM"), "") << "written through calldoor.log";
}

INSTANTIATE_TEST_SUITE_P(
    Plants, LogPlanted,
    ::testing::Values(PlantedLog{"SymbolicLink",
                                 [](const std::string& log, const std::string& victim) {
                                   ASSERT_EQ(symlink(victim.c_str(), log.c_str()), 0);
                                 }},
                      PlantedLog{"HardLink",
                                 [](const std::string& log, const std::string& victim) {
                                   ASSERT_EQ(link(victim.c_str(), log.c_str()), 0);
                                 }},
                      PlantedLog{"FifoNobodyReads",
                                 [](const std::string& log, const std::string&) {
                                   ASSERT_EQ(mkfifo(log.c_str(), 0600), 0);
                                 }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Trust, PageCommandOutputLinesCarryTheTimeAndNodeLikeTheDoorsOwn) {
  h.WriteFile("SONGA.EXE", "#!/bin/sh\nexit 0\n", 0755);
  ASSERT_TRUE(h.Start(
      kCalldoor,
      {"--stdio", "--node", "3", "--page-command", "printf 'one\\ntwo\\033[2J\\n'; echo err >&2"},
      kStdio));
  ASSERT_TRUE(h.ExpectCaller(kPrompt)) << Printable(h.CallerOutput());
  ASSERT_TRUE(CallerTypes("1") && h.WaitUntilWaiting() && h.SendCaller("\r"));
  ASSERT_TRUE(h.ExpectCaller(kPrompt));
  CallerLeaves();
  std::string log;
  for (int i = 0; i < 200 && std::count(log.begin(), log.end(), '\n') < 3; ++i) {
    usleep(10000);
    log = h.ReadFile("calldoor.log").value_or("");
  }
  const std::string stamp = "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d node 3: ";
  EXPECT_TRUE(std::regex_match(
      log, std::regex(stamp + "one\n" + stamp + "two\\?\\[2J\n" + stamp + "err\n")))
      << log;
}

TEST_F(Trust, APageCommandThatEndsLeavesNoZombieWhileTheDoorWaits) {
  h.WriteFile("SONGA.EXE", "#!/bin/sh\nexit 0\n", 0755);
  ASSERT_TRUE(h.Start(kCalldoor, {"--stdio", "--page-command", "touch ENDED"}, kStdio));
  ASSERT_TRUE(h.ExpectCaller(kPrompt)) << Printable(h.CallerOutput());
  ASSERT_TRUE(CallerTypes("1") && h.WaitUntilWaiting() && h.SendCaller("\r"));
  ASSERT_TRUE(h.ExpectCaller(kPrompt));
  for (int i = 0; i < 200 && !h.ReadFile("ENDED").has_value(); ++i) usleep(10000);
  ASSERT_TRUE(h.ReadFile("ENDED").has_value());
  // The door sits at its prompt; its finished child must be gone well within two seconds.
  bool zombie = true;
  for (int i = 0; i < 200 && zombie; ++i) {
    zombie = false;
    for (pid_t child : ChildrenOf(h.pid())) zombie = zombie || StateOf(child) == 'Z';
    if (zombie) usleep(10000);
  }
  EXPECT_FALSE(zombie) << "a <defunct> page command under the door";
  CallerLeaves();
}

// A start that fails for a missing file changes no file: PAGE.DAT keeps its bytes and its time.
struct FailedStart {
  const char* name;
  const char* removed;
  std::vector<std::string> args;
};

void PrintTo(const FailedStart& c, std::ostream* os) { *os << c.name; }

class StartFails : public Trust, public ::testing::WithParamInterface<FailedStart> {};

TEST_P(StartFails, PageDatKeepsItsBytesAndItsTime) {
  const FailedStart& c = GetParam();
  h.WriteFile("PAGE.DAT", "YES\n");  // a rewrite would make it YES CR LF
  const std::string page_dat = h.dir() + "/PAGE.DAT";
  const timespec old_times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, page_dat.c_str(), old_times, 0), 0);
  h.Remove(c.removed);
  ASSERT_TRUE(h.Start(kCalldoor, c.args, kStdio));
  EXPECT_TRUE(h.WaitExit().ExitedWith(1));
  EXPECT_EQ(h.ReadFile("PAGE.DAT"), "YES\n");
  struct stat after;
  ASSERT_EQ(stat(page_dat.c_str(), &after), 0);
  EXPECT_EQ(after.st_mtim.tv_sec, 1000000000) << "PAGE.DAT was written";
}

INSTANTIATE_TEST_SUITE_P(
    MissingFiles, StartFails,
    ::testing::Values(FailedStart{"ConfigDat", "CONFIG.DAT", {"--stdio"}},
                      FailedStart{"DropFileOfConfigDat", "DOOR.SYS", {"--stdio"}},
                      FailedStart{"DropOption", "DOOR.SYS", {"--stdio", "--drop", "DOOR.SYS"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Trust, ASecondDoorOnTheNodeTellsItsCallerTheNodeIsBusy) {
  ASSERT_TRUE(h.Start(kCalldoor, {"--stdio", "--node", "2"}, kStdio));
  ASSERT_TRUE(h.ExpectCaller(kPrompt)) << Printable(h.CallerOutput());
  // A caller who has typed is there (a door whose caller never sent a byte gives its node up).
  ASSERT_TRUE(CallerTypes("1"));
  ASSERT_TRUE(h.WaitUntilWaiting() && h.SendCaller("\x7f") && h.ExpectCaller("\b \b"));
  Harness second;
  ASSERT_TRUE(second.ok()) << second.error();
  ASSERT_TRUE(StartDoorIn(second, h.dir(), {"--socket", "5", "--node", "2"}, kSocket));
  EXPECT_TRUE(second.WaitExit().ExitedWith(1));
  EXPECT_EQ(second.CallerOutput(), kNodeBusyLine) << Printable(second.CallerOutput());
  const std::string log = h.ReadFile("calldoor.log").value_or("");
  EXPECT_NE(log.find("node 2: calldoor: ./calldoor-node2.sock: another door is running"),
            std::string::npos)
      << log;
  EXPECT_TRUE(DoorAnswersOn(h.dir(), 2)) << "the first door is left as it was";
  CallerLeaves();
}

// Two doors start on a node whose socket a dead door left behind; the first is held (strace)
// inside its removal of the dead socket while the second starts. Exactly one runs, reachable,
// and the other tells its caller the node is busy.
TEST_F(Trust, TwoDoorsStartingOnADeadDoorsSocketNeverBothRun) {
  const std::string path = ConsoleSocketPath(h.dir(), 1);
  const int dead = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(bind(dead, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  close(dead);  // the file stays; nobody listens

  // Only the removal of the dead door's socket is held (-P), whatever else the build unlinks.
  ASSERT_TRUE(StartDoorIn(
      h, h.dir(), {"--stdio"}, kStdio,
      {"strace", "-f", "-qq", "-o", "/dev/null", "--seccomp-bpf", "-P", "./calldoor-node1.sock",
       "-e", "trace=unlink", "-e", "inject=unlink:delay_enter=600000:when=1"}));
  // Both callers are there, each having sent a byte (a door whose caller never sent one gives
  // its node to the next door).
  ASSERT_TRUE(h.SendCaller("x"));
  // The door under strace is held in that unlink: a stop of the tracee seen twice running.
  pid_t door = -1;
  int stopped = 0;
  for (int i = 0; i < 500 && stopped < 2; ++i) {
    const auto children = ChildrenOf(h.pid());
    if (!children.empty()) door = children.front();
    stopped = door > 0 && StateOf(door) == 't' ? stopped + 1 : 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (stopped < 2) GTEST_SKIP() << "strace cannot hold the door here (no ptrace?)";
  Harness second;
  ASSERT_TRUE(second.ok()) << second.error();
  ASSERT_TRUE(StartDoorIn(second, h.dir(), {"--socket", "5"}, kSocket));
  ASSERT_TRUE(second.SendCaller("x"));
  // Exactly one runs, reachable; the other tells its caller the node is busy and fails.
  auto outcome = [](Harness& run) {
    for (int i = 0; i < 400; ++i) {
      if (run.CallerOutput().find(kPrompt) != std::string::npos) return 'R';
      if (run.CallerOutput().find(kNodeBusyLine) != std::string::npos) return 'B';
      run.Pump(milliseconds(25));
    }
    return '?';
  };
  const char first_door = outcome(h);
  const char second_door = outcome(second);
  EXPECT_TRUE((first_door == 'R' && second_door == 'B') ||
              (first_door == 'B' && second_door == 'R'))
      << "first " << first_door << ", second " << second_door << " (R runs, B busy)";
  EXPECT_TRUE(DoorAnswersOn(h.dir(), 1)) << "the door that runs is reachable";
  Harness& busy = first_door == 'B' ? h : second;
  EXPECT_TRUE(busy.WaitExit().ExitedWith(1));
  kill(door, SIGTERM);
  second.Signal(SIGTERM);
  h.WaitExit();
  second.WaitExit();
}

// Another account plants a console socket that answers as a paging door: the console refuses it
// in every mode, names who holds it, sends it nothing and shows none of its bytes.
TEST_F(Trust, TheConsoleRefusesASocketAnotherAccountPlantedAndSendsItNothing) {
  PlantedDoor planted(h.dir());
  if (planted.pid() == 0) GTEST_SKIP() << "needs root, to plant the socket as nobody";
  const std::string holder = "held by nobody (uid " + std::to_string(getpwnam("nobody")->pw_uid);

  Harness& lister = StartConsole({});
  EXPECT_TRUE(lister.WaitExit().ExitedWith(0));
  EXPECT_NE(lister.SysopOutput().find(holder), std::string::npos) << lister.SysopOutput();
  EXPECT_EQ(lister.SysopOutput().find("attaching"), std::string::npos);

  Harness& attach = StartConsole({"1"});
  attach.SendKeys("hunter2\r");
  EXPECT_TRUE(attach.WaitExit().ExitedWith(1));
  EXPECT_NE(attach.SysopOutput().find(holder), std::string::npos) << attach.SysopOutput();

  Harness& waiting = StartConsole({"--wait"});
  ASSERT_TRUE(waiting.ExpectSysop(holder)) << waiting.SysopOutput();
  waiting.SendKeys("hunter2\r");
  waiting.Settle();
  waiting.Signal(SIGINT);
  EXPECT_TRUE(waiting.WaitExit().ExitedWith(128 + SIGINT));

  for (Harness* console : {&lister, &attach, &waiting}) {
    EXPECT_EQ(console->SysopOutput().find("FAKE SCREEN"), std::string::npos);
    EXPECT_EQ(console->SysopOutput().find("\x1b]"), std::string::npos) << "an OSC obeyed";
  }
  EXPECT_EQ(h.ReadFile("RECEIVED").value_or(""), "") << "the console sent the planted socket bytes";
}

// Sockets that are no door's and never serve: silent (they accept and never answer) or with a
// listen queue full (a blocking connect would wait for good), planted by another account or
// left by a hung door of this account. The list still comes within about one answer wait, with
// the real door in it; a console that waits ends at Ctrl-C and announces the real door's page.
struct UnservedSockets {
  const char* name;
  PlantedDoor::Kind kind;
  bool as_nobody;
  int count;
  const char* said;  // what the list says of them, "" for nothing
};

void PrintTo(const UnservedSockets& c, std::ostream* os) { *os << c.name; }

class SocketsThatNeverServe : public Trust,
                              public ::testing::WithParamInterface<UnservedSockets> {};

TEST_P(SocketsThatNeverServe, CostTheListOneWaitAndNeitherHoldNorMissAPage) {
  const UnservedSockets& c = GetParam();
  h.WriteFile("SONGA.EXE", "#!/bin/sh\nexit 0\n", 0755);
  std::vector<std::unique_ptr<PlantedDoor>> planted;
  for (int i = 0; i < c.count; ++i) {
    planted.push_back(std::make_unique<PlantedDoor>(
        h.dir(), PlantedDoor::Plant{.node = i + 2, .kind = c.kind, .as_nobody = c.as_nobody}));
    if (planted.back()->pid() == 0) GTEST_SKIP() << "needs root, to plant the sockets as nobody";
  }
  ASSERT_TRUE(h.Start(kCalldoor, {"--stdio", "--node", "1"}, kStdio));
  ASSERT_TRUE(h.ExpectCaller(kPrompt)) << Printable(h.CallerOutput());
  // One answer wait (5 s) and a margin; the sockets asked one after another would take ten.
  constexpr milliseconds kAboutOneWait{12000};

  Harness& lister = StartConsole({});
  const ExitResult listed = lister.WaitExit(kAboutOneWait);
  EXPECT_TRUE(listed.ExitedWith(0)) << listed.Describe() << "\n" << lister.SysopOutput();
  EXPECT_NE(lister.SysopOutput().find("1     JOHN Q PUBLIC"), std::string::npos)
      << lister.SysopOutput();
  EXPECT_NE(lister.SysopOutput().find(c.said), std::string::npos) << lister.SysopOutput();

  Harness& stopped = StartConsole({"--wait"});
  ASSERT_TRUE(stopped.ExpectSysop("watching node 1", kAboutOneWait)) << stopped.SysopOutput();
  ASSERT_TRUE(stopped.SendKeys("\x03"));  // Ctrl-C at the SysOp's terminal
  EXPECT_TRUE(stopped.WaitExit(kAboutOneWait).ExitedWith(128 + SIGINT)) << stopped.SysopOutput();

  Harness& waiting = StartConsole({"--wait"});
  ASSERT_TRUE(waiting.ExpectSysop("watching node 1", kAboutOneWait)) << waiting.SysopOutput();
  ASSERT_TRUE(CallerTypes("1") && h.WaitUntilWaiting() && h.SendCaller("\r"));
  EXPECT_TRUE(waiting.ExpectSysop("node 1: JOHN Q PUBLIC pages the SysOp (1)", kAboutOneWait))
      << waiting.SysopOutput();
  waiting.Signal(SIGTERM);
  EXPECT_TRUE(waiting.WaitExit().ExitedWith(128 + SIGTERM));
  h.Signal(SIGTERM);
  h.WaitExit();
}

INSTANTIATE_TEST_SUITE_P(
    Sockets, SocketsThatNeverServe,
    ::testing::Values(UnservedSockets{"TenSilentOfAHungDoor", PlantedDoor::Kind::kSilent, false, 10,
                                      "node 11: no answer within 5 seconds"},
                      UnservedSockets{"TenSilentPlanted", PlantedDoor::Kind::kSilent, true, 10,
                                      "node 11: the console socket is held by nobody"},
                      UnservedSockets{
                          "QueueFullOfAHungDoor", PlantedDoor::Kind::kQueueFull, false, 1,
                          "node 2: its console socket takes no connection (its queue is full)"},
                      UnservedSockets{"QueueFullPlanted", PlantedDoor::Kind::kQueueFull, true, 1,
                                      "node 2: the console socket is held by nobody"}),
    [](const auto& info) { return std::string(info.param.name); });

// The BBS runs its doors as an account of its own that owns the door directory (a systemd unit's
// account, or the BBS's): root's console lists them, rings for their page and attaches.
TEST_F(Trust, RootsConsoleAnswersTheDoorsOfTheAccountThatOwnsTheDirectory) {
  testing::TestAccount bbs("door");
  if (bbs.name().empty()) GTEST_SKIP() << "needs root, to make the door's account with useradd";
  h.WriteFile("SONGA.EXE", "#!/bin/sh\nexit 0\n", 0755);
  chmod(h.dir().c_str(), 0750);
  ASSERT_TRUE(bbs.Owns(h.dir()));
  ASSERT_TRUE(StartDoorIn(h, h.dir(), {"--stdio"}, kStdio,
                          bbs.SetprivWords(testing::TestAccount::Groups::kOwnOnly)));
  ASSERT_TRUE(h.ExpectCaller(kPrompt)) << Printable(h.CallerOutput());

  Harness& lister = StartConsole({});
  EXPECT_TRUE(lister.WaitExit().ExitedWith(0));
  EXPECT_NE(lister.SysopOutput().find("1     JOHN Q PUBLIC                   at the menu"),
            std::string::npos)
      << lister.SysopOutput();

  Harness& waiting = StartConsole({"--wait"});
  ASSERT_TRUE(waiting.ExpectSysop("watching node 1")) << waiting.SysopOutput();
  ASSERT_TRUE(CallerTypes("1") && h.WaitUntilWaiting() && h.SendCaller("\r"));
  EXPECT_TRUE(waiting.ExpectSysop("\abrellix-console: node 1: JOHN Q PUBLIC pages the SysOp (1)"))
      << waiting.SysopOutput();
  EXPECT_TRUE(ConsoleShows(waiting, "SYSOP: PRESS 'A'")) << waiting.SysopOutput();
  waiting.Signal(SIGTERM);
  waiting.WaitExit();
  h.Signal(SIGTERM);
  h.WaitExit();
}

// A caller's name of 600 bytes: the door is listed (the first 80 of the name) and its page rings a
// console that waits.
TEST_F(Trust, ADoorWithAVeryLongCallersNameIsListedAndItsPageRung) {
  LayOutDoor(h, "YES", {.name = std::string(600, 'N')});
  h.WriteFile("SONGA.EXE", "#!/bin/sh\nexit 0\n", 0755);
  Harness& waiting = StartConsole({"--wait"});
  ASSERT_TRUE(waiting.ExpectSysop("waiting for a page"));
  ASSERT_TRUE(h.Start(kCalldoor, {"--stdio"}, kStdio));
  ASSERT_TRUE(h.ExpectCaller(kPrompt)) << Printable(h.CallerOutput());
  ASSERT_TRUE(waiting.ExpectSysop("watching node 1"));

  Harness& lister = StartConsole({});
  EXPECT_TRUE(lister.WaitExit().ExitedWith(0));
  EXPECT_NE(lister.SysopOutput().find("1     " + std::string(80, 'N') + " at the menu"),
            std::string::npos)
      << lister.SysopOutput();

  ASSERT_TRUE(CallerTypes("1") && h.WaitUntilWaiting() && h.SendCaller("\r"));
  EXPECT_TRUE(waiting.ExpectSysop(std::string(80, 'N') + " pages the SysOp (1)"))
      << waiting.SysopOutput();
  waiting.Signal(SIGTERM);
  waiting.WaitExit();
  h.Signal(SIGTERM);
  h.WaitExit();
}

// A door directory whose socket's path is longer than a socket address holds (108 bytes).
TEST_F(Trust, TheConsoleReachesADoorInADirectoryOfAnyLength) {
  const std::string name(std::max<std::size_t>(99, h.dir().size() + 2) - h.dir().size() - 1, 'd');
  h.MakeDir(name);
  const std::string dir = h.dir() + "/" + name;
  ASSERT_GT(ConsoleSocketPath(dir, 1).size(), 108u);
  for (const char* file : {"PAGE.DAT", "CONFIG.DAT", "DOOR.SYS"}) {
    h.WriteFile(name + "/" + file, h.ReadFile(file).value_or(""));
  }
  ASSERT_TRUE(StartDoorIn(h, dir, {"--stdio"}, kStdio));
  ASSERT_TRUE(h.ExpectCaller(kPrompt)) << Printable(h.CallerOutput());
  consoles.push_back(std::make_unique<Harness>());
  Harness& console = *consoles.back();
  ASSERT_TRUE(console.Start(kConsole, {"--dir", dir, "1"}));
  EXPECT_TRUE(ConsoleShows(console, "SYSOP: PRESS 'A'")) << console.SysopOutput();
  ASSERT_TRUE(console.SendKeys("\x1d"));
  EXPECT_TRUE(console.WaitExit().ExitedWith(0));
  CallerLeaves();
}

// The console says what is wrong, with status 1, where it once said "no door is running".
TEST_F(Trust, TheConsoleSaysWhyItCannotAttach) {
  Harness& missing = StartConsole({"--dir", h.dir() + "/no-such-dir"});
  EXPECT_TRUE(missing.WaitExit().ExitedWith(1));
  EXPECT_NE(missing.SysopOutput().find("no-such-dir: No such file or directory"), std::string::npos)
      << missing.SysopOutput();

  ASSERT_TRUE(h.Start(kCalldoor, {"--stdio"}, kStdio));
  ASSERT_TRUE(h.ExpectCaller(kPrompt)) << Printable(h.CallerOutput());
  // No terminal, input at its end: the console leaves at once instead of staying attached.
  consoles.push_back(std::make_unique<Harness>());
  Harness& no_keys = *consoles.back();
  ASSERT_TRUE(no_keys.Start(
      "/bin/sh", {"-c", "exec \"$0\" \"$@\" </dev/null", kConsole, "--dir", h.dir(), "1"}));
  EXPECT_TRUE(no_keys.WaitExit().ExitedWith(0));
  EXPECT_NE(no_keys.SysopOutput().find("end of input: left node 1"), std::string::npos);

  if (geteuid() == 0) {
    chmod(h.dir().c_str(), 0755);
    consoles.push_back(std::make_unique<Harness>());
    Harness& other = *consoles.back();
    ASSERT_TRUE(other.Start(
        "/usr/bin/setpriv",
        {"--reuid=nobody", "--regid=nogroup", "--clear-groups", kConsole, "--dir", h.dir(), "1"}));
    EXPECT_TRUE(other.WaitExit().ExitedWith(1));
    EXPECT_NE(other.SysopOutput().find("node 1: cannot open its console socket: Permission denied "
                                       "(a door run by another account?)"),
              std::string::npos)
        << other.SysopOutput();
  } else {
    std::cout << "[ SKIPPED  ] the console of another account: needs root (setpriv to nobody)\n";
  }
  CallerLeaves();
}

// Two callers page a second apart, the later on a lower node, one before --wait starts: the
// oldest is announced first, the other rings while the SysOp is attached to the first, and is
// announced when the console is free again.
TEST_F(Trust, WaitAnnouncesEveryUnansweredPageOldestFirst) {
  h.WriteFile("SONGA.EXE", "#!/bin/sh\nexit 0\n", 0755);
  h.WriteFile("NODE2.SYS", DoorSys({.name = "SECOND CALLER"}));
  ASSERT_TRUE(h.Start(kCalldoor, {"--stdio", "--node", "1"}, kStdio));
  ASSERT_TRUE(h.ExpectCaller(kPrompt)) << Printable(h.CallerOutput());
  Harness second;
  ASSERT_TRUE(second.ok()) << second.error();
  ASSERT_TRUE(StartDoorIn(second, h.dir(), {"--socket", "5", "--node", "2", "--drop", "NODE2.SYS"},
                          kSocket));
  ASSERT_TRUE(second.ExpectCaller(kPrompt)) << Printable(second.CallerOutput());
  auto page = [](Harness& door) {
    return door.WaitUntilWaiting() && door.SendCaller("1") && door.ExpectCaller("1") &&
           door.WaitUntilWaiting() && door.SendCaller("\r") && door.ExpectCaller(kPrompt);
  };
  ASSERT_TRUE(page(second));
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));

  Harness& waiting = StartConsole({"--wait"});
  ASSERT_TRUE(waiting.ExpectSysop("node 2: SECOND CALLER pages the SysOp (1)"))
      << waiting.SysopOutput();
  ASSERT_TRUE(ConsoleShows(waiting, "SECOND CALLER"));
  ASSERT_TRUE(page(h));
  ASSERT_TRUE(
      waiting.ExpectSysop("\a\x1b"
                          "7\x1b[26;1H\x1b[0mnode 1: JOHN Q PUBLIC pages the SysOp (1)"))
      << "a page on another node while attached";

  // The SysOp takes the chat on node 2 and leaves the console: node 1 still pages.
  for (const char* key : {"A", "\r"}) {
    ASSERT_TRUE(second.WaitUntilWaiting() && waiting.SendKeys(key));
  }
  ASSERT_TRUE(second.ExpectCaller("May I help you?"));
  ASSERT_TRUE(waiting.SendKeys("\x1d"));
  ASSERT_TRUE(waiting.ExpectSysop("node 1: JOHN Q PUBLIC pages the SysOp (1)"))
      << waiting.SysopOutput();
  EXPECT_TRUE(ConsoleShows(waiting, "JOHN Q PUBLIC"));
  waiting.Signal(SIGINT);
  waiting.WaitExit();
  second.Signal(SIGTERM);
  second.WaitExit();
  h.Signal(SIGTERM);
  h.WaitExit();
}

// Keys typed at the console after a key has cut a tune short but before the tune program has
// ended (it stops reading first) reach the door once the tune is gone: none is lost.
TEST_F(Trust, KeysTypedWhileACutTuneEndsReachTheDoor) {
  h.WriteFile("SONGA.EXE", "#!/bin/sh\nhead -c1 >/dev/null\nsleep 0.5\n", 0755);
  ASSERT_TRUE(h.Start(kCalldoor, {"--stdio"}, kStdio));
  ASSERT_TRUE(h.ExpectCaller(kPrompt)) << Printable(h.CallerOutput());
  Harness& console = StartConsole({"1"});
  ASSERT_TRUE(ConsoleShows(console, "SYSOP: PRESS 'A'"));
  ASSERT_TRUE(CallerTypes("1") && h.WaitUntilWaiting() && h.SendCaller("\r"));
  ASSERT_TRUE(h.ExpectCaller("Please wait"));
  // What the tune runs now: "head" while it waits for its key, then "sleep".
  auto tune_runs = [this](const std::string& program) {
    for (int i = 0; i < 500; ++i) {
      for (pid_t tune : ChildrenOf(h.pid())) {
        for (pid_t child : ChildrenOf(tune)) {
          std::ifstream comm("/proc/" + std::to_string(child) + "/comm");
          std::string name;
          if (std::getline(comm, name) && name == program) return true;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  };
  ASSERT_TRUE(tune_runs("head"));
  ASSERT_TRUE(console.SendKeys("x"));
  const bool sleeping = tune_runs("sleep");
  ASSERT_TRUE(sleeping) << "the tune never read its key";
  ASSERT_TRUE(console.SendKeys("6"));
  ASSERT_TRUE(h.ExpectCaller(kPrompt)) << "the menu comes back";
  EXPECT_TRUE(h.ExpectCaller("6")) << "the key typed while the tune ended is lost";
  ASSERT_TRUE(h.WaitUntilWaiting() && h.SendCaller("\r"));
  EXPECT_TRUE(h.WaitExit().ExitedWith(0));
}

// Every signal whose default action would end the program ends the door and the console through
// their normal end: the terminal put back, the console socket removed.
class AnySignalThatEnds : public Trust, public ::testing::WithParamInterface<int> {};

TEST_P(AnySignalThatEnds, EndsDoorAndConsoleWithTheirTerminalsPutBack) {
  const int signo = GetParam();
  ASSERT_TRUE(h.Start(kCalldoor, {"--stdio"}, kStdio));
  ASSERT_TRUE(h.ExpectCaller(kPrompt)) << Printable(h.CallerOutput());
  // The console's terminal as it was before the console started (and made it raw).
  termios console_before{};
  Harness& console = StartConsoleIn(consoles, h.dir(), {"1"}, &console_before);
  ASSERT_TRUE(ConsoleShows(console, "SYSOP: PRESS 'A'"));
  console.Signal(signo);
  EXPECT_TRUE(console.WaitExit().ExitedWith(128 + signo));
  EXPECT_TRUE(SameSettings(console.SysopSettings(), console_before)) << "the console's terminal";

  ASSERT_TRUE(h.WaitUntilWaiting());
  h.Signal(signo);
  const ExitResult result = h.WaitExit();
  EXPECT_TRUE(result.ExitedWith(128 + signo)) << result.Describe();
  ExpectSettingsPutBack();
  EXPECT_FALSE(h.ReadFile("calldoor-node1.sock").has_value()) << "the socket goes with the door";
}

INSTANTIATE_TEST_SUITE_P(Signals, AnySignalThatEnds,
                         ::testing::Values(SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGXFSZ,
                                           SIGVTALRM, SIGPROF),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

// Eight doors started at once with --node auto, as socat or inetd starts one per connection:
// eight different nodes, each reachable. Run alone with the other several-nodes tests.
TEST(SeveralNodes, EightDoorsStartedAtOnceWithNodeAutoTakeEightNodes) {
  if (kCalldoor.empty()) GTEST_SKIP() << "calldoor is not built in this tree";
  Harness home;
  ASSERT_TRUE(home.ok()) << home.error();
  LayOutDoor(home, "YES");
  constexpr int kDoors = 8;
  std::vector<std::unique_ptr<Harness>> doors;
  for (int i = 0; i < kDoors; ++i) {
    doors.push_back(std::make_unique<Harness>());
    ASSERT_TRUE(doors.back()->ok()) << doors.back()->error();
  }
  for (auto& door : doors) {
    ASSERT_TRUE(StartDoorIn(*door, home.dir(), {"--socket", "5", "--node", "auto"}, kSocket));
  }
  for (auto& door : doors) {
    ASSERT_TRUE(door->ExpectCaller(kPrompt)) << Printable(door->CallerOutput());
  }
  for (int node = 1; node <= kDoors; ++node) EXPECT_TRUE(DoorAnswersOn(home.dir(), node)) << node;
  EXPECT_FALSE(DoorAnswersOn(home.dir(), kDoors + 1));
  for (auto& door : doors) {
    ASSERT_TRUE(door->WaitUntilWaiting() && door->SendCaller("6") && door->ExpectCaller("6"));
    ASSERT_TRUE(door->WaitUntilWaiting() && door->SendCaller("\r"));
    EXPECT_TRUE(door->WaitExit().ExitedWith(0));
  }
}

}  // namespace
}  // namespace brellix::e2e
