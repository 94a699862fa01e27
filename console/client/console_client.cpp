#include "console/client/console_client.h"

#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <map>
#include <optional>

#include "console/client/raw_terminal.h"
#include "console/console_seat.h"
#include "console/console_socket.h"
#include "platform/program_end.h"

namespace brellix {
namespace {

constexpr std::string_view kProgram = "brellix-console";
constexpr auto kAnswerWait = std::chrono::seconds(5);

void Write(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      ThrowIfEndSignal();
    } else if (n < 0 && errno == EAGAIN) {
      pollfd entry = {fd, POLLOUT, 0};
      poll(&entry, 1, 100);
    } else {
      return;  // The terminal has gone; nothing left to show it on.
    }
  }
}

void Say(int fd, const std::string& text) { Write(fd, std::string(kProgram) + ": " + text + "\n"); }

std::optional<int> NodeNumber(std::string_view text) {
  int node = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), node);
  if (error != std::errc() || end != text.data() + text.size() || node < 1) return std::nullopt;
  return node;
}

// Reads one line (up to LF, at most 512 bytes) within the answer wait; "" on EOF or time-out.
// Bytes after the line are left in `rest`.
std::string ReadLine(int fd, std::string& rest) {
  const auto deadline = std::chrono::steady_clock::now() + kAnswerWait;
  std::string got;
  while (got.find('\n') == std::string::npos && got.size() < 512) {
    auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return "";
    pollfd entries[2] = {{fd, POLLIN, 0}, {EndSignalFd(), POLLIN, 0}};
    int ready = poll(entries, 2, static_cast<int>(left.count()));
    ThrowIfEndSignal();
    if (ready <= 0) continue;
    char buffer[512];
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  std::size_t end = got.find('\n');
  if (end == std::string::npos) return "";
  rest = got.substr(end + 1);
  return got.substr(0, end + 1);
}

class Connection {
 public:
  explicit Connection(int fd) : fd_(fd) {}
  ~Connection() {
    if (fd_ >= 0) close(fd_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

std::optional<DoorStatus> QueryStatus(const std::string& path) {
  Connection connection(ConnectConsoleSocket(path));
  if (connection.fd() < 0) return std::nullopt;
  std::string line = RequestLine(RequestKind::kStatus);
  if (send(connection.fd(), line.data(), line.size(), MSG_NOSIGNAL) < 0) return std::nullopt;
  std::string rest;
  return ParseStatusLine(ReadLine(connection.fd(), rest));
}

std::string StateText(DoorState state) {
  switch (state) {
    case DoorState::kStarting:
      return "starting";
    case DoorState::kAtMenu:
      return "at the menu";
    case DoorState::kPaging:
      return "PAGING";
    case DoorState::kInChat:
      return "in chat";
  }
  return "";
}

std::size_t Width(std::string_view utf8) {
  return static_cast<std::size_t>(
      std::count_if(utf8.begin(), utf8.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

enum class Outcome { kLeft, kDoorEnded, kBusy, kNoDoor };

// Attached: the terminal raw, keys to the door, the door's bytes to the terminal.
Outcome Pump(int socket, std::string_view first, int in_fd, int out_fd) {
  RawTerminal raw(in_fd);
  Write(out_fd, first);
  bool keys_open = true;
  for (;;) {
    pollfd entries[3] = {
        {socket, POLLIN, 0}, {keys_open ? in_fd : -1, POLLIN, 0}, {EndSignalFd(), POLLIN, 0}};
    int ready = poll(entries, 3, -1);
    ThrowIfEndSignal();
    if (ready < 0) continue;
    char buffer[16384];
    if (entries[0].revents) {
      ssize_t n = recv(socket, buffer, sizeof buffer, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return Outcome::kDoorEnded;
      Write(out_fd, std::string_view(buffer, static_cast<std::size_t>(n)));
    }
    if (entries[1].revents) {
      ssize_t n = read(in_fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        keys_open = false;  // No more keys; the door is still shown.
        continue;
      }
      std::string_view keys(buffer, static_cast<std::size_t>(n));
      std::size_t leave = keys.find(kLeaveKey);
      std::string_view sent = keys.substr(0, leave);
      if (!sent.empty()) send(socket, sent.data(), sent.size(), MSG_NOSIGNAL);
      if (leave != std::string_view::npos) return Outcome::kLeft;
    }
  }
}

Outcome Attach(const std::string& dir, int node, int in_fd, int out_fd) {
  const std::string path = ConsoleSocketPath(dir, node);
  Connection connection(ConnectConsoleSocket(path));
  if (connection.fd() < 0) {
    Say(out_fd, "no door is running on node " + std::to_string(node) + " in " + SafeText(dir));
    return Outcome::kNoDoor;
  }
  std::string request = RequestLine(RequestKind::kAttach);
  send(connection.fd(), request.data(), request.size(), MSG_NOSIGNAL);
  std::string rest;
  std::string answer = ReadLine(connection.fd(), rest);
  if (std::optional<Holder> holder = ParseBusyLine(answer)) {
    Say(out_fd, "the console of node " + std::to_string(node) + " is held by " +
                    SafeText(holder->user) + " (pid " + std::to_string(holder->pid) + ")");
    return Outcome::kBusy;
  }
  if (answer != kAttachedLine) {
    Say(out_fd, "node " + std::to_string(node) + " did not answer as a door does");
    return Outcome::kNoDoor;
  }
  Outcome outcome = Pump(connection.fd(), rest, in_fd, out_fd);
  Write(out_fd, "\x1b[0m\x1b[25;1H\r\n");
  if (outcome == Outcome::kLeft) {
    Say(out_fd, "left node " + std::to_string(node) + "; the door goes on");
  } else {
    Say(out_fd, "the door on node " + std::to_string(node) + " has ended");
  }
  return outcome;
}

// Waits for the next page of any door in `dir`; returns its node.
int WaitForPage(const std::string& dir, int out_fd) {
  Connection watch(inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
  if (watch.fd() < 0 || inotify_add_watch(watch.fd(), dir.c_str(), IN_CREATE | IN_MOVED_TO) < 0) {
    FailRunTime(dir, std::string("cannot watch: ") + std::strerror(errno));
  }
  std::map<int, std::unique_ptr<Connection>> waiting;  // by node
  auto rescan = [&] {
    for (int node : ConsoleSocketNodes(dir)) {
      if (waiting.count(node)) continue;
      auto connection =
          std::make_unique<Connection>(ConnectConsoleSocket(ConsoleSocketPath(dir, node)));
      if (connection->fd() < 0) continue;  // a dead door's socket: not ours to clean
      std::string request = RequestLine(RequestKind::kWait);
      if (send(connection->fd(), request.data(), request.size(), MSG_NOSIGNAL) < 0) continue;
      waiting[node] = std::move(connection);
      Say(out_fd, "watching node " + std::to_string(node));
    }
  };
  Say(out_fd, "waiting for a page in " + SafeText(dir) + " (Ctrl-C stops)");
  rescan();
  std::vector<pollfd> entries;
  std::vector<int> nodes;
  for (;;) {
    entries = {{EndSignalFd(), POLLIN, 0}, {watch.fd(), POLLIN, 0}};
    nodes.clear();
    for (const auto& [node, connection] : waiting) {
      entries.push_back({connection->fd(), POLLIN, 0});
      nodes.push_back(node);
    }
    int ready = poll(entries.data(), entries.size(), -1);
    ThrowIfEndSignal();
    if (ready < 0) continue;
    if (entries[1].revents & POLLIN) {
      char events[4096];
      while (read(watch.fd(), events, sizeof events) > 0) {
      }
      rescan();
    }
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      if (entries[i + 2].revents == 0) continue;
      std::string rest;
      std::string line = ReadLine(waiting[nodes[i]]->fd(), rest);
      waiting.erase(nodes[i]);  // paged, or the door has gone
      if (std::optional<PageNotice> page = ParsePageLine(line)) {
        Write(out_fd, "\a");
        Say(out_fd, "node " + std::to_string(nodes[i]) + ": " + SafeText(page->caller) +
                        " pages the SysOp (" + SafeText(page->answer) + ")");
        return nodes[i];
      }
    }
  }
}

}  // namespace

ParsedClientOptions ParseClientOptions(const std::vector<std::string_view>& words) {
  ParsedClientOptions parsed;
  ClientOptions& options = parsed.options;
  for (std::size_t i = 0; i < words.size(); ++i) {
    std::string_view word = words[i];
    if (word == "--help") {
      options.help = true;
    } else if (word == "--version") {
      options.version = true;
    } else if (word == "--wait") {
      options.wait = true;
    } else if (word == "--dir") {
      if (i + 1 == words.size() || words[i + 1].empty()) {
        parsed.error = "option '--dir' needs a directory";
        return parsed;
      }
      options.dir = std::string(words[++i]);
    } else if (word.substr(0, 6) == "--dir=") {
      options.dir = std::string(word.substr(6));
      if (options.dir.empty()) {
        parsed.error = "option '--dir' needs a directory";
        return parsed;
      }
    } else if (!word.empty() && word[0] == '-') {
      parsed.error = "unknown option '" + SafeText(word) + "'";
      return parsed;
    } else if (std::optional<int> node = NodeNumber(word); node && options.node == 0) {
      options.node = *node;
    } else {
      parsed.error = "not a node number: '" + SafeText(word) + "'";
      return parsed;
    }
  }
  if (options.wait && options.node != 0) parsed.error = "'--wait' takes no node number";
  return parsed;
}

std::string ClientUsage() {
  return "Usage: brellix-console [--dir DIR] [N | --wait]\n"
         "Attach to the SysOp console of a Brellix door running with --stdio or --socket.\n"
         "\n"
         "  (no N)      list the doors running in DIR and attach to the one that pages\n"
         "  N           attach to the door on node N\n"
         "  --wait      wait for the next page, ring the bell and attach; then wait again\n"
         "  --dir DIR   the door directory (default: the current directory)\n"
         "  --help      show this text\n"
         "  --version   show the version\n"
         "\n"
         "While attached, keys go to the door as its local keyboard; Ctrl-] leaves the\n"
         "console without ending the door.\n";
}

std::vector<DoorStatus> ListDoors(const std::string& dir) {
  std::vector<DoorStatus> doors;
  for (int node : ConsoleSocketNodes(dir)) {
    std::optional<DoorStatus> status = QueryStatus(ConsoleSocketPath(dir, node));
    if (status) {
      status->node = node;
      doors.push_back(*status);
    }
  }
  return doors;
}

std::string DoorTable(const std::vector<DoorStatus>& doors) {
  std::string table = "NODE  CALLER                          STATE\n";
  for (const DoorStatus& door : doors) {
    std::string node = std::to_string(door.node);
    std::string caller = SafeText(door.caller);
    table += node + std::string(node.size() < 6 ? 6 - node.size() : 1, ' ');
    table += caller + std::string(Width(caller) < 32 ? 32 - Width(caller) : 1, ' ');
    table += StateText(door.state) + "\n";
  }
  return table;
}

int RunConsoleClient(const ClientOptions& options, int in_fd, int out_fd) {
  if (options.wait) {
    for (;;) {
      int node = WaitForPage(options.dir, out_fd);
      Attach(options.dir, node, in_fd, out_fd);
    }
  }
  if (options.node != 0) {
    Outcome outcome = Attach(options.dir, options.node, in_fd, out_fd);
    return outcome == Outcome::kLeft || outcome == Outcome::kDoorEnded ? 0 : 1;
  }
  std::vector<DoorStatus> doors = ListDoors(options.dir);
  if (doors.empty()) {
    Say(out_fd, "no door is running in " + SafeText(options.dir));
    return 0;
  }
  Write(out_fd, DoorTable(doors));
  auto paging = std::find_if(doors.begin(), doors.end(), [](const DoorStatus& door) {
    return door.state == DoorState::kPaging;
  });
  if (paging == doors.end()) {
    Say(out_fd, "no door is paging; 'brellix-console N' attaches to node N");
    return 0;
  }
  Say(out_fd, "attaching to node " + std::to_string(paging->node) + " (Ctrl-] leaves)");
  Outcome outcome = Attach(options.dir, paging->node, in_fd, out_fd);
  return outcome == Outcome::kLeft || outcome == Outcome::kDoorEnded ? 0 : 1;
}

}  // namespace brellix
