// The package's systemd units, run as systemd runs them for a telnet caller: the service's own
// ExecStart line, under systemd-socket-activate --accept --inetd (the connection on standard
// input, as StandardInput=socket gives it), with a caller that talks telnet over TCP on the
// loopback address; as root, the whole recipe with the unit's account made by the test (the door
// as that account in its 2770 directory, root's brellix-console answering the page). Then the
// units as systemd-analyze reads them: verified, and the web console's exposure no worse than
// the telnet door's. systemd itself need not run.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/test_account.h"
#include "tests/built_programs.h"
#include "tests/console_runs.h"
#include "tests/door_expectations.h"
#include "tests/pty_harness.h"

extern char** environ;

namespace brellix::e2e {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

constexpr const char* kActivate = "/usr/bin/systemd-socket-activate";
const std::string kWeb = BRELLIX_WEB_PATH;

std::string ReadText(const fs::path& path) {
  std::ostringstream text;
  text << std::ifstream(path, std::ios::binary).rdbuf();
  return text.str();
}

// The value of the unit's first `key=` line ("" when it has none).
std::string Setting(const std::string& unit, std::string_view key) {
  std::istringstream lines(unit);
  const std::string prefix = std::string(key) + "=";
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with(prefix)) return line.substr(prefix.size());
  }
  return "";
}

// The words of the unit's ExecStart line.
std::vector<std::string> ExecStart(const std::string& unit) {
  std::istringstream words(Setting(unit, "ExecStart"));
  std::vector<std::string> argv;
  for (std::string word; words >> word;) argv.push_back(word);
  return argv;
}

// The value after `option` among the words ("" when it is not there).
std::string OptionValue(const std::vector<std::string>& words, std::string_view option) {
  for (std::size_t i = 1; i + 1 < words.size(); ++i) {
    if (words[i] == option) return words[i + 1];
  }
  return "";
}

// A command's standard output and error, and its exit status (-1 when it could not run).
struct Ran {
  std::string output;
  int status = -1;
};
Ran RunShell(const std::string& command) {
  Ran ran;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return ran;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    ran.output.append(buffer, n);
  const int status = pclose(pipe);
  ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return ran;
}

// Starts `words` with standard input, output and error on /dev/null; as `account` (uid, gid,
// no supplementary groups, and `umask`) when one is given, as systemd starts a unit's User=.
struct Identity {
  uid_t uid;
  gid_t gid;
  mode_t umask;
};
pid_t Spawn(const std::vector<std::string>& words, std::optional<Identity> account = {}) {
  std::vector<char*> argv;
  for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid != 0) return pid;
  // Only system calls here: the child of a test process.
  const int null = open("/dev/null", O_RDWR);
  if (null < 0 || dup2(null, 0) < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0) _exit(126);
  if (account &&
      (setgroups(0, nullptr) != 0 || setgid(account->gid) != 0 || setuid(account->uid) != 0)) {
    _exit(126);
  }
  if (account) umask(account->umask);
  execve(argv[0], argv.data(), environ);
  _exit(127);
}

int ExitStatus(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A loopback port nobody listens on (bound and let go; the activator binds it at once after).
int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

// Connects to the port, trying again while the activator is still starting (five seconds).
int Connect(int port) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < give_up) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
    close(fd);
    std::this_thread::sleep_for(milliseconds(20));
  }
  return -1;
}

// Reads from `fd` into `got` until `text` is there past what was there before, or the
// connection ends (five seconds).
bool ReadUntil(int fd, std::string& got, std::string_view text) {
  const std::size_t from = got.size();
  const auto there = [&] { return got.find(text, from) != std::string::npos; };
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!there() && std::chrono::steady_clock::now() < give_up) {
    pollfd ready = {fd, POLLIN, 0};
    if (poll(&ready, 1, 100) != 1) continue;
    char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return there();
}

// Waits until the door the activator started sleeps waiting for input (its main thread's wait
// channel), so that a key sent now is not dropped by a line input yet to begin.
bool DoorWaiting(pid_t activator) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  const std::string children =
      "/proc/" + std::to_string(activator) + "/task/" + std::to_string(activator) + "/children";
  while (std::chrono::steady_clock::now() < give_up) {
    pid_t door = 0;
    std::ifstream(children) >> door;
    std::string wchan;
    if (door > 0) std::getline(std::ifstream("/proc/" + std::to_string(door) + "/wchan"), wchan);
    if (wchan.find("poll") != std::string::npos || wchan.find("select") != std::string::npos) {
      return true;
    }
    std::this_thread::sleep_for(milliseconds(5));
  }
  return false;
}

// A directory of the test's own below the test run's temporary one, removed with everything in
// it when it goes; `path` is empty where it could not be made.
struct ScratchDir {
  explicit ScratchDir(const std::string& prefix) {
    std::string pattern = (fs::path(::testing::TempDir()) / (prefix + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) != nullptr) path = pattern;
  }
  ~ScratchDir() {
    // Without throwing: a door that is still ending may remove its socket meanwhile.
    std::error_code ignored;
    if (!path.empty()) fs::remove_all(path, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  fs::path path;
};

// The socket activator as systemd serves the telnet units: it listens on a free loopback port
// and starts `door` for each connection, as `account` when one is given. It is stopped (SIGTERM,
// then waited for) when it goes, whatever the test finds; pid() is not above 0 where it could not
// be started.
class Activator {
 public:
  explicit Activator(const std::vector<std::string>& door, std::optional<Identity> account = {})
      : port_(FreePort()) {
    std::vector<std::string> words = {kActivate, "--accept", "--inetd",
                                      "--listen=127.0.0.1:" + std::to_string(port_)};
    words.insert(words.end(), door.begin(), door.end());
    pid_ = Spawn(words, account);
  }
  ~Activator() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    ExitStatus(pid_);
  }
  Activator(const Activator&) = delete;
  Activator& operator=(const Activator&) = delete;

  pid_t pid() const { return pid_; }
  int port() const { return port_; }

 private:
  int port_;
  pid_t pid_ = -1;
};

bool Send(int fd, std::string_view bytes) {
  return write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

TEST(SystemdUnit, ATelnetCallerGetsTheDoorOfTheServicesOwnCommandLine) {
  if (kCalldoor.empty()) GTEST_SKIP() << "calldoor is not built in this tree";
  if (access(kActivate, X_OK) != 0) GTEST_SKIP() << kActivate << " is not installed";
  const std::string service = ReadText(fs::path(BRELLIX_UNIT_DIR) / "brellix-telnet@.service");
  const std::string socket_unit = ReadText(fs::path(BRELLIX_UNIT_DIR) / "brellix-telnet.socket");
  ASSERT_NE(socket_unit.find("\nAccept=yes\n"), std::string::npos);
  ASSERT_NE(service.find("\nStandardInput=socket\n"), std::string::npos);
  for (const char* hardening :
       {"NoNewPrivileges=yes", "ProtectSystem=strict", "PrivateTmp=yes", "User=brellix"}) {
    EXPECT_NE(service.find(std::string("\n") + hardening + "\n"), std::string::npos) << hardening;
  }

  std::vector<std::string> door = ExecStart(service);
  ASSERT_GE(door.size(), 2u);
  ASSERT_EQ(door[0], "/usr/lib/brellix/calldoor");
  door[0] = kCalldoor;
  const ScratchDir scratch("unit");
  ASSERT_FALSE(scratch.path.empty());
  const fs::path& dir = scratch.path;
  for (std::size_t i = 1; i + 1 < door.size(); ++i) {
    if (door[i] == "--dir") door[i + 1] = dir.string();
    // A door that does not know "--node auto" yet runs the one node this test needs.
    if (door[i] == "--node" && door[i + 1] == "auto" &&
        ExitStatus(Spawn({kCalldoor, "--node", "auto", "--version"})) != 0) {
      door[i + 1] = "1";
    }
  }
  std::ofstream(dir / "PAGE.DAT") << "YES\r\n";
  std::ofstream(dir / "CONFIG.DAT") << kConfigDat;
  fs::create_directory(dir / "nodes");
  std::ofstream(dir / "nodes/line1.sys") << DoorSys({.name = "TELNET CALLER"});

  const Activator activator(door);
  ASSERT_GT(activator.pid(), 0);

  const int caller = Connect(activator.port());
  EXPECT_GE(caller, 0) << "nobody listens on port " << activator.port();
  if (caller >= 0) {
    // What a telnet client says first: it will suppress go-ahead and tell its window size.
    EXPECT_TRUE(Send(caller, "\xff\xfd\x03\xff\xfb\x1f"));
    std::string got;
    EXPECT_TRUE(ReadUntil(caller, got, kPrompt)) << got;
    EXPECT_TRUE(DoorWaiting(activator.pid()) && Send(caller, "6") && ReadUntil(caller, got, "6"));
    EXPECT_TRUE(DoorWaiting(activator.pid()) && Send(caller, std::string("\r\0", 2)));
    EXPECT_TRUE(ReadUntil(caller, got, "Returning to the BBS\r\n")) << got;
    // The door hangs the connection up once it has handed the caller back.
    char byte;
    pollfd ready = {caller, POLLIN, 0};
    ASSERT_EQ(poll(&ready, 1, 5000), 1) << "the connection is still up";
    EXPECT_LE(read(caller, &byte, 1), 0);
    close(caller);
  }
  const std::string history = ReadText(dir / "calldoor.history");
  EXPECT_NE(history.find("\tend\tTELNET CALLER\t"), std::string::npos) << history;
  EXPECT_NE(history.find("\tanswer-6\n"), std::string::npos) << history;
}

// README's systemd recipe with its accounts, systemd emulated: the service's account owns the
// state directory (mode 2770, as StateDirectory makes it), the door directory's files are that
// account's (brellix-setup --owner), the unit's ExecStart runs as it with the unit's umask under
// the socket activator, and root's `brellix-console --wait` hears the telnet caller's page,
// attaches and chats with the caller.
TEST(SystemdUnit, RootsConsoleAnswersAPageFromTheServicesAccount) {
  if (kCalldoor.empty()) GTEST_SKIP() << "calldoor is not built in this tree";
  if (access(kActivate, X_OK) != 0) GTEST_SKIP() << kActivate << " is not installed";
  if (geteuid() != 0) GTEST_SKIP() << "not root: the recipe's accounts cannot be made";
  const std::string service = ReadText(fs::path(BRELLIX_UNIT_DIR) / "brellix-telnet@.service");
  // The unit's own account, state directory and door directory, as the recipe names them.
  EXPECT_EQ(Setting(service, "User"), "brellix");
  EXPECT_EQ(Setting(service, "Group"), "brellix");
  EXPECT_EQ(Setting(service, "DynamicUser"), "") << "a dynamic account's sockets are not trusted";
  ASSERT_EQ(Setting(service, "StateDirectory"), "brellix");
  ASSERT_EQ(Setting(service, "StateDirectoryMode"), "2770");
  std::vector<std::string> door = ExecStart(service);
  ASSERT_GE(door.size(), 2u);
  ASSERT_EQ(OptionValue(door, "--dir"), "/var/lib/brellix");
  const std::string umask_text = Setting(service, "UMask");
  ASSERT_FALSE(umask_text.empty());
  const mode_t unit_umask = static_cast<mode_t>(std::stoul(umask_text, nullptr, 8));

  // The door may end a moment after the test: the account goes once it has.
  const testing::TestAccount account("unit", "",
                                     testing::TestAccount::Removal::kAfterItsProgramsEnd);
  ASSERT_FALSE(account.name().empty()) << "useradd failed";
  const ScratchDir scratch("state");
  ASSERT_FALSE(scratch.path.empty());
  const fs::path& dir = scratch.path;
  ASSERT_EQ(chown(dir.c_str(), account.uid(), account.gid()), 0);
  ASSERT_EQ(chmod(dir.c_str(), 02770), 0);
  std::ofstream(dir / "PAGE.DAT") << "YES\r\n";
  std::ofstream(dir / "CONFIG.DAT") << kConfigDat;
  std::ofstream(dir / "SONGA.EXE") << "#!/bin/sh\nexit 0\n";
  fs::create_directory(dir / "nodes");
  std::ofstream(dir / "nodes/line1.sys") << DoorSys({.name = "TELNET CALLER"});
  ASSERT_EQ(chmod((dir / "SONGA.EXE").c_str(), 0750), 0);
  for (const char* name : {"PAGE.DAT", "CONFIG.DAT", "SONGA.EXE", "nodes", "nodes/line1.sys"}) {
    ASSERT_EQ(chown((dir / name).c_str(), account.uid(), account.gid()), 0) << name;
  }

  door[0] = kCalldoor;
  for (std::size_t i = 1; i + 1 < door.size(); ++i) {
    if (door[i] == "--dir") door[i + 1] = dir.string();
  }
  const Activator activator(door, Identity{account.uid(), account.gid(), unit_umask});
  ASSERT_GT(activator.pid(), 0);

  std::vector<std::unique_ptr<Harness>> consoles;
  Harness& sysop = StartConsoleIn(consoles, dir.string(), {"--wait"});
  ASSERT_TRUE(sysop.ExpectSysop("waiting for a page")) << sysop.SysopOutput();

  const int caller = Connect(activator.port());
  ASSERT_GE(caller, 0) << "nobody listens on port " << activator.port();
  struct Close {
    int fd;
    ~Close() { close(fd); }
  } close_caller{caller};
  ASSERT_TRUE(Send(caller, "\xff\xfd\x03\xff\xfb\x1f"));
  std::string got;
  ASSERT_TRUE(ReadUntil(caller, got, kPrompt)) << got;
  ASSERT_TRUE(DoorWaiting(activator.pid()) && Send(caller, "1") && ReadUntil(caller, got, "1"));
  ASSERT_TRUE(DoorWaiting(activator.pid()) && Send(caller, std::string("\r\0", 2)));
  EXPECT_TRUE(sysop.ExpectSysop("TELNET CALLER pages the SysOp (1)")) << sysop.SysopOutput();
  // The SysOp answers at the prompt after the tune: a key pressed while the tune plays is the
  // tune's, so the answer waits for the door to be back at its prompt.
  ASSERT_TRUE(ReadUntil(caller, got, kPrompt)) << got;
  ASSERT_TRUE(DoorWaiting(activator.pid()));
  ASSERT_TRUE(ConsoleShows(sysop, "SYSOP: PRESS 'A'")) << sysop.SysopOutput();
  ASSERT_TRUE(sysop.SendKeys("A\r"));
  EXPECT_TRUE(ReadUntil(caller, got, "The SysOp has brought you into chat!!")) << got;
  ASSERT_TRUE(sysop.SendKeys("EXIT\r"));
  EXPECT_TRUE(ReadUntil(caller, got, kChatEnd)) << got;
  sysop.Signal(SIGINT);
  sysop.WaitExit();

  // What the door wrote is the account's and its group's, nobody else's.
  struct stat info = {};
  ASSERT_EQ(lstat((dir / "calldoor.history").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, account.uid());
  EXPECT_EQ(info.st_mode & 07, 0u) << "the history is open to others";
}

// systemd's own reading of the units (their programs as this tree built them): no complaint
// from `systemd-analyze verify`, and the web console's exposure no worse than the telnet door's.
std::optional<double> Exposure(const std::string& output) {
  const std::size_t at = output.find("Overall exposure level for ");
  if (at == std::string::npos) return {};
  const std::size_t colon = output.find(": ", at);
  if (colon == std::string::npos) return {};
  return std::stod(output.substr(colon + 2));
}

TEST(SystemdUnit, TheUnitsVerifyAndTheWebConsoleIsHardenedLikeTheDoor) {
  if (kCalldoor.empty()) GTEST_SKIP() << "calldoor is not built in this tree";
  if (RunShell("systemd-analyze --version").status != 0) {
    GTEST_SKIP() << "systemd-analyze cannot run here";
  }
  const ScratchDir scratch("units");
  ASSERT_FALSE(scratch.path.empty());
  const fs::path& dir = scratch.path;
  // Each unit with its program where this tree has it (verify checks that it can run).
  const std::string web = kWeb.empty() ? "/bin/true" : kWeb;
  for (const auto& [name, program] :
       {std::pair<std::string, std::string>{"brellix-telnet.socket", ""},
        {"brellix-telnet@.service", kCalldoor},
        {"brellix-web.service", web}}) {
    std::string unit = ReadText(fs::path(BRELLIX_UNIT_DIR) / name);
    ASSERT_FALSE(unit.empty()) << name;
    if (!program.empty()) {
      const std::string line = Setting(unit, "ExecStart");
      const std::string rest = line.substr(line.find(' '));
      unit.replace(unit.find("ExecStart=" + line), 10 + line.size(), "ExecStart=" + program + rest);
    }
    std::ofstream(dir / name) << unit;
  }
  const std::string units = (dir / "brellix-telnet.socket").string() + " " +
                            (dir / "brellix-telnet@.service").string() + " " +
                            (dir / "brellix-web.service").string();
  const Ran verify = RunShell("systemd-analyze verify --man=no " + units);
  EXPECT_EQ(verify.status, 0) << verify.output;
  EXPECT_EQ(verify.output, "");

  const Ran door = RunShell("systemd-analyze security --offline=yes " +
                            (dir / "brellix-telnet@.service").string());
  const Ran console =
      RunShell("systemd-analyze security --offline=yes " + (dir / "brellix-web.service").string());
  const std::optional<double> door_level = Exposure(door.output);
  const std::optional<double> console_level = Exposure(console.output);
  if (!door_level || !console_level) GTEST_SKIP() << "no exposure level:\n" << door.output;
  EXPECT_LE(*door_level, 3.2) << door.output;
  EXPECT_LE(*console_level, *door_level) << console.output;
}

}  // namespace
}  // namespace brellix::e2e
