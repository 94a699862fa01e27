// The package's systemd units, run as systemd runs them for a telnet caller: the service's own
// ExecStart line, under systemd-socket-activate --accept --inetd (the connection on standard
// input, as StandardInput=socket gives it), with a caller that talks telnet over TCP on the
// loopback address. systemd itself need not run.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/built_programs.h"
#include "tests/door_expectations.h"

extern char** environ;

namespace brellix::e2e {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

constexpr const char* kActivate = "/usr/bin/systemd-socket-activate";

std::string ReadText(const fs::path& path) {
  std::ostringstream text;
  text << std::ifstream(path, std::ios::binary).rdbuf();
  return text.str();
}

// The words of the unit's ExecStart line.
std::vector<std::string> ExecStart(const std::string& unit) {
  std::istringstream lines(unit);
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("ExecStart=")) continue;
    std::istringstream words(line.substr(10));
    std::vector<std::string> argv;
    for (std::string word; words >> word;) argv.push_back(word);
    return argv;
  }
  return {};
}

pid_t Spawn(const std::vector<std::string>& words) {
  std::vector<char*> argv;
  for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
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
       {"NoNewPrivileges=yes", "ProtectSystem=strict", "PrivateTmp=yes", "DynamicUser=yes"}) {
    EXPECT_NE(service.find(std::string("\n") + hardening + "\n"), std::string::npos) << hardening;
  }

  std::vector<std::string> door = ExecStart(service);
  ASSERT_GE(door.size(), 2u);
  ASSERT_EQ(door[0], "/usr/lib/brellix/calldoor");
  door[0] = kCalldoor;
  std::string pattern = (fs::path(::testing::TempDir()) / "unit-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const fs::path dir(pattern);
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

  const int port = FreePort();
  std::vector<std::string> activate = {kActivate, "--accept", "--inetd",
                                       "--listen=127.0.0.1:" + std::to_string(port)};
  activate.insert(activate.end(), door.begin(), door.end());
  const pid_t activator = Spawn(activate);
  ASSERT_GT(activator, 0);
  // The activator goes on whatever this test finds.
  struct Stop {
    pid_t pid;
    ~Stop() {
      kill(pid, SIGTERM);
      ExitStatus(pid);
    }
  } stop{activator};

  const int caller = Connect(port);
  EXPECT_GE(caller, 0) << "nobody listens on port " << port;
  if (caller >= 0) {
    // What a telnet client says first: it will suppress go-ahead and tell its window size.
    EXPECT_TRUE(Send(caller, "\xff\xfd\x03\xff\xfb\x1f"));
    std::string got;
    EXPECT_TRUE(ReadUntil(caller, got, kPrompt)) << got;
    EXPECT_TRUE(DoorWaiting(activator) && Send(caller, "6") && ReadUntil(caller, got, "6"));
    EXPECT_TRUE(DoorWaiting(activator) && Send(caller, std::string("\r\0", 2)));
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
  fs::remove_all(dir);
}

}  // namespace
}  // namespace brellix::e2e
