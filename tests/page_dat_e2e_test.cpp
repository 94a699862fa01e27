// PAGE.DAT shared by the door and the switches on a busy BBS: the door leaves a PAGE.DAT that
// says YES alone, a lock held elsewhere is a clear failure within about a second, a full disk and
// a disk that fails its write-back leave the old file, and eight nodes starting the door while
// the SysOp switches paging on and off (in local mode, or each node with its own drop file and
// its caller on standard I/O) never tear the file, leave a new file or undo a BELLDOWN.
#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/door_dir_lock.h"
#include "tests/built_programs.h"
#include "tests/door_directory.h"
#include "tests/door_run_fixture.h"
#include "tests/pty_harness.h"

namespace brellix::e2e {
namespace {

struct Program {
  const char* name;
  const std::string* path;
};

const Program kDoor = {"calldoor", &kCalldoor};
const Program kUp = {"BELLUP", &kBellUp};
const Program kDown = {"BELLDOWN", &kBellDown};

void PrintTo(const Program& program, std::ostream* os) { *os << program.name; }

std::string ProgramName(const ::testing::TestParamInfo<Program>& info) { return info.param.name; }

struct stat StatOf(const std::string& path) {
  struct stat info = {};
  stat(path.c_str(), &info);
  return info;
}

// A process id that has come and gone: the writer of a new file left behind.
pid_t GonePid() {
  pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

// The door directory's lock as another program (a door or a switch on another node) holds it.
class HeldLock {
 public:
  explicit HeldLock(const std::string& directory) {
    bool busy = false;
    lock_ = LockDoorDirectory(directory, std::chrono::milliseconds(1000), busy);
  }
  bool held() const { return lock_ != nullptr; }

 private:
  std::unique_ptr<FileLock> lock_;
};

class PageDat : public DoorRun, public ::testing::WithParamInterface<Program> {
 protected:
  void SetUp() override {
    DoorRun::SetUp();
    if (IsSkipped()) return;
    if (GetParam().path->empty()) GTEST_SKIP() << GetParam().name << " is not built in this tree";
  }

  // Runs the program to its end; the door is answered with 6 if it shows the menu.
  ExitResult RunToEnd() {
    if (!h.Start(*GetParam().path)) return {};
    if (std::string(GetParam().name) == "calldoor" &&
        h.ExpectSysop("(ENTER)", milliseconds(3000))) {
      h.WaitUntilWaiting();
      h.SendKeys("6\r");
    }
    return h.WaitExit();
  }

  // What the door directory holds, COM1 left out.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names = h.ListDir();
    std::erase(names, "COM1");
    return names;
  }
};

TEST_P(PageDat, ALockHeldElsewhereFailsClearlyAndChangesNothing) {
  LayOutDoor(h, "YES,OLD");
  HeldLock other(h.dir());
  ASSERT_TRUE(other.held());
  const ExitResult result = RunToEnd();
  EXPECT_TRUE(result.ExitedWith(1)) << result.Describe();
  EXPECT_NE(h.SysopText().find(std::string(GetParam().name) +
                               ": PAGE.DAT: locked by another program for over a second"),
            std::string::npos)
      << Printable(h.SysopOutput());
  EXPECT_EQ(h.ReadFile("PAGE.DAT"), "YES,OLD\r\n");
  EXPECT_EQ(h.CallerOutput(), "");
  // Besides the lock file the other program holds, nothing new.
  std::vector<std::string> entries = Entries();
  std::erase(entries, kDoorDirLockName);
  EXPECT_EQ(entries, (std::vector<std::string>{"CONFIG.DAT", "DOOR.SYS", "PAGE.DAT"}));
}

// A writer killed half way left its new file; the next program that takes the lock removes it,
// the door also when PAGE.DAT already says YES and is left as it is.
TEST_P(PageDat, NewFilesOfAKilledWriterAreRemoved) {
  LayOutDoor(h, "YES");
  const std::string stale = ".PAGE.DAT." + std::to_string(GonePid()) + ".0.new";
  h.WriteFile(stale, "Y");
  const struct stat before = StatOf(h.dir() + "/PAGE.DAT");
  const ExitResult result = RunToEnd();
  EXPECT_TRUE(result.ExitedWith(0)) << result.Describe();
  EXPECT_EQ(Entries(), (std::vector<std::string>{"CONFIG.DAT", "DOOR.SYS", "PAGE.DAT"}));
  const struct stat after = StatOf(h.dir() + "/PAGE.DAT");
  // The door finds YES CR LF and leaves the file alone; a switch writes it anew.
  EXPECT_EQ(after.st_ino == before.st_ino, std::string(GetParam().name) == "calldoor");
}

// A disk whose write-back fails (a fake of the kernel: fsync of the new file gives EIO).
TEST_P(PageDat, AnIoErrorWhileWritingKeepsTheOldFile) {
  LayOutDoor(h, "YES,OLD");
  const std::string preload = BRELLIX_IO_ERROR_PRELOAD;
  std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
  setenv("LD_PRELOAD", preload.c_str(), 1);
  setenv("BRELLIX_FAIL_FSYNC", "/.PAGE.DAT.", 1);
  setenv("ASAN_OPTIONS", (asan + (asan.empty() ? "" : ":") + "verify_asan_link_order=0").c_str(),
         1);
  const ExitResult result = RunToEnd();
  unsetenv("LD_PRELOAD");
  unsetenv("BRELLIX_FAIL_FSYNC");
  setenv("ASAN_OPTIONS", asan.c_str(), 1);
  EXPECT_TRUE(result.ExitedWith(1)) << result.Describe();
  EXPECT_NE(h.SysopText().find(std::string(GetParam().name) + ": PAGE.DAT: Input/output error"),
            std::string::npos)
      << Printable(h.SysopOutput());
  EXPECT_EQ(h.ReadFile("PAGE.DAT"), "YES,OLD\r\n");
  EXPECT_EQ(h.CallerOutput(), "");
  EXPECT_EQ(Entries(), (std::vector<std::string>{"CONFIG.DAT", "DOOR.SYS", "PAGE.DAT"}));
}

// A real full disk: a small tmpfs mounted over the door directory in a mount namespace of the
// test's own, filled to the last block.
TEST_P(PageDat, AFullDiskKeepsTheOldFile) {
  if (unshare(CLONE_NEWNS) != 0 ||
      mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      mount("tmpfs", h.dir().c_str(), "tmpfs", 0, "size=64k,mode=0755") != 0) {
    GTEST_SKIP() << "cannot mount a small file system here (needs root and mount): "
                 << std::strerror(errno);
  }
  struct Unmount {
    std::string dir;
    ~Unmount() { umount2(dir.c_str(), MNT_DETACH); }
  } unmount{h.dir()};
  ASSERT_EQ(symlink(h.CallerDevice().c_str(), (h.dir() + "/COM1").c_str()), 0);
  LayOutDoor(h, "YES,OLD");
  {
    std::ofstream fill(h.dir() + "/FILL", std::ios::binary);
    const std::string block(4096, 'x');
    while (fill.write(block.data(), block.size())) {
    }
  }
  const ExitResult result = RunToEnd();
  EXPECT_TRUE(result.ExitedWith(1)) << result.Describe();
  EXPECT_NE(
      h.SysopText().find(std::string(GetParam().name) + ": PAGE.DAT: No space left on device"),
      std::string::npos)
      << Printable(h.SysopOutput());
  EXPECT_EQ(h.ReadFile("PAGE.DAT"), "YES,OLD\r\n");
  EXPECT_EQ(h.CallerOutput(), "");
  EXPECT_EQ(Entries(), (std::vector<std::string>{"CONFIG.DAT", "DOOR.SYS", "FILL", "PAGE.DAT"}));
}

// A door whose PAGE.DAT already says YES CR LF has nothing to rewrite: it takes no lock (one
// held elsewhere does not stop its call), and its call leaves the directory and the file as they
// were.
TEST_F(DoorRun, APageDatThatNeedsNoRewriteTakesNoLock) {
  LayOutDoor(h, "YES");
  HeldLock other(h.dir());
  ASSERT_TRUE(other.held());
  const struct stat directory = StatOf(h.dir());
  const struct stat page_dat = StatOf(h.dir() + "/PAGE.DAT");
  ASSERT_TRUE(h.Start(kCalldoor));
  ASSERT_TRUE(h.ExpectSysop("(ENTER)"));
  ASSERT_TRUE(h.WaitUntilWaiting());
  h.SendKeys("6\r");
  const ExitResult result = h.WaitExit();
  EXPECT_TRUE(result.ExitedWith(0)) << result.Describe();
  EXPECT_NE(h.CallerOutput().find("Please enter selection"), std::string::npos)
      << Printable(h.CallerOutput());
  const struct stat directory_after = StatOf(h.dir());
  EXPECT_EQ(directory_after.st_mtim.tv_sec, directory.st_mtim.tv_sec);
  EXPECT_EQ(directory_after.st_mtim.tv_nsec, directory.st_mtim.tv_nsec);
  EXPECT_EQ(StatOf(h.dir() + "/PAGE.DAT").st_ino, page_dat.st_ino);
  EXPECT_EQ(h.ReadFile("PAGE.DAT"), "YES\r\n");
}

INSTANTIATE_TEST_SUITE_P(Programs, PageDat, ::testing::Values(kDoor, kUp, kDown), ProgramName);

// Runs a switch in `directory` with its screen thrown away; its exit status.
int RunSwitch(const std::string& program, const std::string& directory) {
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(directory.c_str()) != 0) _exit(126);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string ReadWhole(const std::string& path, bool& found) {
  std::ifstream in(path, std::ios::binary);
  found = static_cast<bool>(in);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// A door directory of its own that several nodes share, removed with it.
class SharedDoorDirectory {
 public:
  SharedDoorDirectory() {
    char pattern[] = "/tmp/brellix-nodes-XXXXXX";
    if (mkdtemp(pattern) != nullptr) path_ = pattern;
  }
  ~SharedDoorDirectory() {
    if (!path_.empty()) std::filesystem::remove_all(path_);
  }
  SharedDoorDirectory(const SharedDoorDirectory&) = delete;
  SharedDoorDirectory& operator=(const SharedDoorDirectory&) = delete;

  bool ok() const { return !path_.empty(); }
  const std::string& path() const { return path_; }

  void Write(const std::string& name, std::string_view bytes) const {
    std::ofstream(path_ + "/" + name, std::ios::binary) << bytes;
  }

  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::string path_;
};

// Starts calldoor with `args` in `shared` (not the harness's own directory), as a BBS starts it
// there for a node.
bool StartDoorIn(Harness& node, const std::string& shared, const std::vector<std::string>& args,
                 CallerSeat seat = {}) {
  std::vector<std::string> words = {"-c", "cd \"$0\" && exec \"$@\"", shared, kCalldoor};
  words.insert(words.end(), args.begin(), args.end());
  return node.Start("/bin/sh", words, seat);
}

constexpr int kNodes = 8;

// What went wrong while the nodes ran: each count should stay 0.
struct NodesOutcome {
  int calls = 0;            // calls the nodes made, all told
  int bad_ends = 0;         // calls that did not end as they should
  int switch_failures = 0;  // BELLUP or BELLDOWN runs that failed
  int torn = 0;             // reads of PAGE.DAT that found neither YES nor NO
  int missing = 0;          // reads that found no PAGE.DAT at all
  int undone = 0;           // BELLDOWNs found undone before the next BELLUP
};

// Eight nodes make calls again and again in `shared` (`call` makes one call on node 1 to 8 and
// says whether it ended as it should) while the SysOp runs BELLDOWN and BELLUP in turn and
// PAGE.DAT is read all the time. BRELLIX_NODE_ROUNDS sets the number of switch rounds (25).
NodesOutcome RunNodesWhileSwitching(const std::string& shared,
                                    const std::function<bool(int node)>& call) {
  const int rounds =
      std::getenv("BRELLIX_NODE_ROUNDS") ? std::atoi(std::getenv("BRELLIX_NODE_ROUNDS")) : 25;
  std::atomic<bool> done{false};
  std::atomic<int> torn{0}, missing{0}, calls{0}, bad_ends{0};

  std::thread watcher([&] {
    while (!done) {
      bool found = false;
      const std::string bytes = ReadWhole(shared + "/PAGE.DAT", found);
      if (!found)
        ++missing;
      else if (bytes != "YES\r\n" && bytes != "NO\r\n")
        ++torn;
    }
  });

  std::vector<std::thread> nodes;
  for (int n = 1; n <= kNodes; ++n) {
    nodes.emplace_back([&, n] {
      while (!done) {
        if (!call(n)) ++bad_ends;
        ++calls;
      }
    });
  }

  NodesOutcome outcome;
  for (int round = 0; round < rounds; ++round) {
    if (RunSwitch(kBellDown, shared) != 0) ++outcome.switch_failures;
    // Doors keep starting meanwhile; none may put YES back.
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    bool found = false;
    if (ReadWhole(shared + "/PAGE.DAT", found) != "NO\r\n") ++outcome.undone;
    if (RunSwitch(kBellUp, shared) != 0) ++outcome.switch_failures;
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
  done = true;
  for (auto& node : nodes) node.join();
  watcher.join();
  outcome.calls = calls;
  outcome.bad_ends = bad_ends;
  outcome.torn = torn;
  outcome.missing = missing;
  return outcome;
}

void ExpectPageDatKeptWhole(const NodesOutcome& outcome) {
  EXPECT_EQ(outcome.switch_failures, 0);
  EXPECT_EQ(outcome.torn, 0);
  EXPECT_EQ(outcome.missing, 0);
  EXPECT_EQ(outcome.undone, 0) << "a BELLDOWN was undone by a door";
  EXPECT_EQ(outcome.bad_ends, 0) << "of " << outcome.calls << " calls";
  EXPECT_GE(outcome.calls, kNodes);
}

// Eight nodes start the door again and again in one door directory, each on its own terminal in
// local mode, while the SysOp runs BELLDOWN and BELLUP in turn. PAGE.DAT is always there and
// whole, and a BELLDOWN stays: between it and the next BELLUP, no door writes YES back. (Without
// the lock, 300 rounds show the BELLDOWN undone a few times; BRELLIX_NODE_ROUNDS sets the number
// of rounds for such a longer run.)
TEST(SeveralNodes, EightDoorsAndTheSwitchesNeverTearOrUndoPageDat) {
  if (kCalldoor.empty()) GTEST_SKIP() << "calldoor is not built in this tree";
  SharedDoorDirectory shared;
  ASSERT_TRUE(shared.ok());
  shared.Write("PAGE.DAT", "YES\r\n");
  shared.Write("CONFIG.DAT", kConfigDat);
  shared.Write("DOOR.SYS", DoorSys(Call{.port = "COM0:"}));

  const NodesOutcome outcome = RunNodesWhileSwitching(shared.path(), [&](int) {
    Harness node;
    if (!node.ok() || !StartDoorIn(node, shared.path(), {})) return false;
    // Paging on: the menu, answered with 6. Paging off in local mode: the door ends alone.
    while (node.Running()) {
      node.Pump(milliseconds(20));
      if (node.SysopOutput().find("(ENTER)") != std::string::npos) {
        node.WaitUntilWaiting(milliseconds(2000));
        node.SendKeys("6\r");
        break;
      }
    }
    return node.WaitExit().ExitedWith(0);
  });

  ExpectPageDatKeptWhole(outcome);
  EXPECT_EQ(shared.Entries(), (std::vector<std::string>{"CONFIG.DAT", "DOOR.SYS", "PAGE.DAT"}));
}

// The same on a BBS of today: each node's door gets its own drop file through --drop and its
// caller on its own pseudo-terminal through --stdio, and CONFIG.DAT names no drop file that
// exists. Every caller gets the menu or the notice in the form their own drop file asks for
// (odd nodes' callers have colour), and no console socket or new file is left behind.
TEST(SeveralNodes, EightDoorsWithTheirOwnDropFilesNeverTearOrUndoPageDat) {
  if (kCalldoor.empty()) GTEST_SKIP() << "calldoor is not built in this tree";
  SharedDoorDirectory shared;
  ASSERT_TRUE(shared.ok());
  shared.Write("PAGE.DAT", "YES\r\n");
  shared.Write("CONFIG.DAT", kConfigDat);
  // With options each door keeps the page history, beside which nothing may be left.
  std::vector<std::string> expected_entries = {"CONFIG.DAT", "PAGE.DAT", "calldoor.history"};
  for (int n = 1; n <= kNodes; ++n) {
    const std::string drop = "NODE" + std::to_string(n) + ".SYS";
    shared.Write(drop, DoorSys(Call{.graphics = n % 2 == 1 ? "GR" : "NG",
                                    .name = "CALLER OF NODE " + std::to_string(n)}));
    expected_entries.push_back(drop);
  }
  std::sort(expected_entries.begin(), expected_entries.end());

  const NodesOutcome outcome = RunNodesWhileSwitching(shared.path(), [&](int n) {
    const bool colour = n % 2 == 1;
    const std::string menu = colour ? "\f" + AnsiMenuBytes() : PlainMenuBytes();
    const std::string notice = "\f" + std::string(colour ? "\x1b[0;1m" : "") + std::string(kNotice);
    Harness node;
    if (!node.ok() || !StartDoorIn(node, shared.path(),
                                   {"--stdio", "--drop", "NODE" + std::to_string(n) + ".SYS",
                                    "--node", std::to_string(n)},
                                   {CallerSeat::kStdio})) {
      return false;
    }
    // Paging on: the menu, answered with 6 and a lone Enter. Paging off: the notice, and the end.
    const auto give_up = std::chrono::steady_clock::now() + kDefaultWait;
    while (node.Running() && node.CallerOutput().find(kPrompt) == std::string::npos &&
           std::chrono::steady_clock::now() < give_up) {
      node.Pump(milliseconds(20));
    }
    bool right;
    if (node.ExpectCaller(kPrompt, milliseconds(0))) {
      right = node.CallerOutput() == menu && node.WaitUntilWaiting() && node.SendCaller("6") &&
              node.ExpectCaller("6") && node.WaitUntilWaiting() && node.SendCaller("\r") &&
              node.ExpectCaller("Returning to the BBS\r\n");
    } else {
      node.WaitExit();
      right = node.CallerOutput() == notice;
    }
    return node.WaitExit().ExitedWith(0) && right;
  });

  ExpectPageDatKeptWhole(outcome);
  EXPECT_EQ(shared.Entries(), expected_entries);
  // Every record whole: six fields, the node's own caller, though the doors wrote at once.
  std::ifstream history(shared.path() + "/calldoor.history");
  int records = 0;
  for (std::string line; std::getline(history, line); ++records) {
    EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 5) << line;
    const std::size_t node_at = line.find('\t') + 1;
    const std::string node = line.substr(node_at, line.find('\t', node_at) - node_at);
    EXPECT_NE(line.find("\tCALLER OF NODE " + node + "\t"), std::string::npos) << line;
  }
  EXPECT_GE(records, 2 * kNodes);  // each call's start and end at least
}

}  // namespace
}  // namespace brellix::e2e
