// PAGE.DAT shared by the door and the switches on a busy BBS: the door leaves a PAGE.DAT that
// says YES alone, a lock held elsewhere is a clear failure within about a second, a full disk and
// a disk that fails its write-back leave the old file, and eight nodes starting the door while
// the SysOp switches paging on and off never tear the file or undo a BELLDOWN.
#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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
  explicit HeldLock(const std::string& directory)
      : fd_(open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    held_ = fd_ >= 0 && flock(fd_, LOCK_EX) == 0;
  }
  ~HeldLock() {
    if (fd_ >= 0) close(fd_);
  }
  bool held() const { return held_; }

 private:
  int fd_;
  bool held_ = false;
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
  EXPECT_EQ(Entries(), (std::vector<std::string>{"CONFIG.DAT", "DOOR.SYS", "PAGE.DAT"}));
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

// Eight nodes start the door again and again in one door directory, each on its own terminal in
// local mode, while the SysOp runs BELLDOWN and BELLUP in turn. PAGE.DAT is always there and
// whole, and a BELLDOWN stays: between it and the next BELLUP, no door writes YES back. (Without
// the lock, 300 rounds show the BELLDOWN undone a few times; BRELLIX_NODE_ROUNDS sets the number
// of rounds for such a longer run.)
TEST(SeveralNodes, EightDoorsAndTheSwitchesNeverTearOrUndoPageDat) {
  if (kCalldoor.empty()) GTEST_SKIP() << "calldoor is not built in this tree";
  char pattern[] = "/tmp/brellix-nodes-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string shared = pattern;
  struct Cleanup {
    std::string dir;
    ~Cleanup() { std::filesystem::remove_all(dir); }
  } cleanup{shared};
  std::ofstream(shared + "/PAGE.DAT", std::ios::binary) << "YES\r\n";
  std::ofstream(shared + "/CONFIG.DAT", std::ios::binary) << kConfigDat;
  std::ofstream(shared + "/DOOR.SYS", std::ios::binary) << DoorSys(Call{.port = "COM0:"});

  constexpr int kNodes = 8;
  const int kRounds =
      std::getenv("BRELLIX_NODE_ROUNDS") ? std::atoi(std::getenv("BRELLIX_NODE_ROUNDS")) : 25;
  std::atomic<bool> done{false};
  std::atomic<int> torn{0}, missing{0}, undone{0}, calls{0}, bad_ends{0};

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
  for (int n = 0; n < kNodes; ++n) {
    nodes.emplace_back([&] {
      while (!done) {
        Harness node;
        if (!node.ok()) {
          ++bad_ends;
          return;
        }
        if (!node.Start("/bin/sh", {"-c", "cd \"$0\" && exec \"$1\"", shared, kCalldoor})) {
          ++bad_ends;
          return;
        }
        // Paging on: the menu, answered with 6. Paging off in local mode: the door ends alone.
        while (node.Running()) {
          node.Pump(milliseconds(20));
          if (node.SysopOutput().find("(ENTER)") != std::string::npos) {
            node.WaitUntilWaiting(milliseconds(2000));
            node.SendKeys("6\r");
            break;
          }
        }
        if (!node.WaitExit().ExitedWith(0)) ++bad_ends;
        ++calls;
      }
    });
  }

  int switch_failures = 0;
  for (int round = 0; round < kRounds; ++round) {
    if (RunSwitch(kBellDown, shared) != 0) ++switch_failures;
    // Doors keep starting meanwhile; none may put YES back.
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    bool found = false;
    if (ReadWhole(shared + "/PAGE.DAT", found) != "NO\r\n") ++undone;
    if (RunSwitch(kBellUp, shared) != 0) ++switch_failures;
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
  done = true;
  for (auto& node : nodes) node.join();
  watcher.join();

  EXPECT_EQ(switch_failures, 0);
  EXPECT_EQ(torn.load(), 0);
  EXPECT_EQ(missing.load(), 0);
  EXPECT_EQ(undone.load(), 0) << "a BELLDOWN was undone by a door";
  EXPECT_EQ(bad_ends.load(), 0);
  EXPECT_GE(calls.load(), kNodes);
  std::vector<std::string> entries;
  for (const auto& entry : std::filesystem::directory_iterator(shared)) {
    entries.push_back(entry.path().filename().string());
  }
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{"CONFIG.DAT", "DOOR.SYS", "PAGE.DAT"}));
}

}  // namespace
}  // namespace brellix::e2e
