#include "console/client/console_client.h"

#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <map>
#include <optional>
#include <set>

#include "console/client/door_output_filter.h"
#include "console/client/raw_terminal.h"
#include "console/console_seat.h"
#include "console/console_socket.h"
#include "door/call_history.h"
#include "door/history_report.h"
#include "platform/door_dir_file.h"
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

// Reads one line (up to LF, however long, at most kLineLimit bytes) within the answer wait; ""
// on EOF or time-out. Bytes after the line are left in `rest`.
std::string ReadLine(int fd, std::string& rest) {
  constexpr std::size_t kLineLimit = 64 * 1024;
  const auto deadline = std::chrono::steady_clock::now() + kAnswerWait;
  std::string got;
  while (got.find('\n') == std::string::npos && got.size() < kLineLimit) {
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

// The node's console socket, connected, when its listener is this account or root (the mirror of
// the door's own check: another account may be able to write the door directory and plant a
// socket there). Otherwise -1, with `refusal` saying who holds it ("" when nobody listens).
int ConnectToDoor(const std::string& dir, int node, std::string& refusal) {
  refusal.clear();
  const int fd = ConnectConsoleSocket(ConsoleSocketPath(dir, node));
  if (fd < 0 && errno != ENOENT && errno != ECONNREFUSED) {
    const bool denied = errno == EACCES || errno == EPERM;
    refusal = "node " + std::to_string(node) +
              ": cannot open its console socket: " + std::strerror(errno) +
              (denied ? " (a door run by another account?)" : "");
  }
  if (fd < 0) return -1;
  const Peer peer = PeerOf(fd);
  if (PeerAllowed(peer)) return fd;
  close(fd);
  refusal = "node " + std::to_string(node) + ": the console socket is held by " +
            SafeText(UserName(peer.uid)) + " (uid " + std::to_string(peer.uid) +
            "), not by this account or root: not trusted, nothing sent to it";
  return -1;
}

std::optional<DoorStatus> QueryStatus(const std::string& dir, int node, std::string& refusal) {
  Connection connection(ConnectToDoor(dir, node, refusal));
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

enum class Outcome { kLeft, kInputEnded, kDoorEnded, kBusy, kNoDoor };

struct Watch;
void HearOthers(const std::vector<pollfd>& entries, std::size_t first, Watch* others, int out_fd);
void AddOthers(std::vector<pollfd>& entries, const Watch* others);

// Attached: the terminal raw, keys to the door, the door's bytes to the terminal. `others` (with
// --wait) are the other doors watched meanwhile: a page there rings the bell with one line.
Outcome Pump(int socket, std::string_view first, int in_fd, int out_fd, Watch* others) {
  RawTerminal raw(in_fd);
  DoorOutputFilter shown;
  Write(out_fd, shown.Pass(first));
  std::vector<pollfd> entries;
  for (;;) {
    entries = {{socket, POLLIN, 0}, {in_fd, POLLIN, 0}, {EndSignalFd(), POLLIN, 0}};
    AddOthers(entries, others);
    int ready = poll(entries.data(), entries.size(), -1);
    ThrowIfEndSignal();
    if (ready < 0) continue;
    HearOthers(entries, 3, others, out_fd);
    char buffer[16384];
    if (entries[0].revents) {
      ssize_t n = recv(socket, buffer, sizeof buffer, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return Outcome::kDoorEnded;
      Write(out_fd, shown.Pass(std::string_view(buffer, static_cast<std::size_t>(n))));
    }
    if (entries[1].revents) {
      ssize_t n = read(in_fd, buffer, sizeof buffer);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) return Outcome::kInputEnded;
      std::string_view keys(buffer, static_cast<std::size_t>(n));
      std::size_t leave = keys.find(kLeaveKey);
      std::string_view sent = keys.substr(0, leave);
      if (!sent.empty()) send(socket, sent.data(), sent.size(), MSG_NOSIGNAL);
      if (leave != std::string_view::npos) return Outcome::kLeft;
    }
  }
}

Outcome Attach(const std::string& dir, int node, int in_fd, int out_fd, Watch* others = nullptr) {
  std::string refusal;
  Connection connection(ConnectToDoor(dir, node, refusal));
  if (connection.fd() < 0) {
    Say(out_fd, !refusal.empty() ? refusal
                                 : "no door is running on node " + std::to_string(node) + " in " +
                                       SafeText(dir));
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
  Outcome outcome = Pump(connection.fd(), rest, in_fd, out_fd, others);
  Write(out_fd, "\x1b[0m\x1b[25;1H\r\n");
  if (outcome == Outcome::kLeft || outcome == Outcome::kInputEnded) {
    Say(out_fd, std::string(outcome == Outcome::kInputEnded ? "end of input: " : "") +
                    "left node " + std::to_string(node) + "; the door goes on");
  } else {
    Say(out_fd, "the door on node " + std::to_string(node) + " has ended");
  }
  return outcome;
}

// Waits for the next page of any door in `dir`; returns its node.
// What --wait keeps from one wait to the next: a WAIT connection to every door watched (kept
// while attached elsewhere, so a page there is still heard) and the refusals already said.
struct Watch {
  std::map<int, std::unique_ptr<Connection>> waiting;  // by node
  std::set<std::string> refusals;
};

// A WAIT connection to every trusted door in `dir` not watched yet.
void Rescan(const std::string& dir, int out_fd, Watch& watch) {
  for (int node : ConsoleSocketNodes(dir)) {
    if (watch.waiting.count(node)) continue;
    std::string refusal;
    auto connection = std::make_unique<Connection>(ConnectToDoor(dir, node, refusal));
    if (!refusal.empty() && watch.refusals.insert(refusal).second) Say(out_fd, refusal);
    if (connection->fd() < 0) continue;  // a dead door's socket: not ours to clean
    std::string request = RequestLine(RequestKind::kWait);
    if (send(connection->fd(), request.data(), request.size(), MSG_NOSIGNAL) < 0) continue;
    watch.waiting[node] = std::move(connection);
    Say(out_fd, "watching node " + std::to_string(node));
  }
}

// The oldest page that no console answers among the watched doors (asked after their WAIT
// connections are made, so a page in between is heard one way or the other).
std::optional<PageNotice> OldestUnanswered(const std::string& dir, const Watch& watch) {
  std::optional<PageNotice> oldest;
  for (const auto& [node, connection] : watch.waiting) {
    std::string refusal;
    Connection asked(ConnectToDoor(dir, node, refusal));
    if (asked.fd() < 0) continue;
    const std::string request = RequestLine(RequestKind::kPaging);
    if (send(asked.fd(), request.data(), request.size(), MSG_NOSIGNAL) < 0) continue;
    std::string rest;
    std::optional<PageNotice> page = ParsePageLine(ReadLine(asked.fd(), rest));
    if (page && (!oldest || page->time < oldest->time)) {
      oldest = page;
      oldest->node = node;
    }
  }
  return oldest;
}

std::string PageText(int node, const PageNotice& page) {
  return "node " + std::to_string(node) + ": " + SafeText(page.caller) + " pages the SysOp (" +
         SafeText(page.answer) + ")";
}

void AddOthers(std::vector<pollfd>& entries, const Watch* others) {
  if (others == nullptr) return;
  for (const auto& [node, connection] : others->waiting) {
    entries.push_back({connection->fd(), POLLIN, 0});
  }
}

// A page on another door while attached: the bell and one line below the door's 25 rows, the
// cursor and colours put back; its node is watched again at the next wait.
void HearOthers(const std::vector<pollfd>& entries, std::size_t first, Watch* others, int out_fd) {
  if (others == nullptr) return;
  std::vector<int> heard;
  std::size_t i = first;
  for (const auto& [node, connection] : others->waiting) {
    if (i < entries.size() && entries[i++].revents != 0) heard.push_back(node);
  }
  for (int node : heard) {
    std::string rest;
    std::optional<PageNotice> page = ParsePageLine(ReadLine(others->waiting[node]->fd(), rest));
    others->waiting.erase(node);
    if (page)
      Write(out_fd,
            "\a\x1b"
            "7\x1b[26;1H\x1b[0m" +
                PageText(node, *page) +
                "\x1b[K\x1b"
                "8");
  }
}

// Waits until a door in `dir` pages with nobody answering; returns its node. A page that is
// already waiting, the oldest first, is taken at once.
int WaitForPage(const std::string& dir, int out_fd, Watch& watch) {
  Connection changes(inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
  if (changes.fd() < 0 ||
      inotify_add_watch(changes.fd(), dir.c_str(), IN_CREATE | IN_MOVED_TO) < 0) {
    FailRunTime(dir, std::string("cannot watch: ") + std::strerror(errno));
  }
  Say(out_fd, "waiting for a page in " + SafeText(dir) + " (Ctrl-C stops)");
  Rescan(dir, out_fd, watch);
  std::vector<pollfd> entries;
  std::vector<int> nodes;
  bool look = true;  // for a page nobody answers: at the start and after every rescan
  for (;;) {
    if (look) {
      look = false;
      if (std::optional<PageNotice> page = OldestUnanswered(dir, watch)) {
        Write(out_fd, "\a");
        Say(out_fd, PageText(page->node, *page));
        watch.waiting.erase(page->node);
        return page->node;
      }
    }
    entries = {{EndSignalFd(), POLLIN, 0}, {changes.fd(), POLLIN, 0}};
    nodes.clear();
    for (const auto& [node, connection] : watch.waiting) {
      entries.push_back({connection->fd(), POLLIN, 0});
      nodes.push_back(node);
    }
    int ready = poll(entries.data(), entries.size(), -1);
    ThrowIfEndSignal();
    if (ready < 0) continue;
    if (entries[1].revents & POLLIN) {
      char events[4096];
      while (read(changes.fd(), events, sizeof events) > 0) {
      }
      Rescan(dir, out_fd, watch);
      look = true;
    }
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      if (entries[i + 2].revents == 0) continue;
      std::string rest;
      std::string line = ReadLine(watch.waiting[nodes[i]]->fd(), rest);
      watch.waiting.erase(nodes[i]);  // paged, or the door has gone
      if (std::optional<PageNotice> page = ParsePageLine(line)) {
        Write(out_fd, "\a");
        Say(out_fd, PageText(nodes[i], *page));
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
    } else if (word == "--history") {
      options.history = kDefaultHistoryPages;
      if (i + 1 < words.size()) {
        if (std::optional<int> count = NodeNumber(words[i + 1])) {
          options.history = *count;
          ++i;
        }
      }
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
  if (options.history != 0 && (options.wait || options.node != 0)) {
    parsed.error = "'--history' goes alone";
  }
  return parsed;
}

std::string ClientUsage() {
  return "Usage: brellix-console [--dir DIR] [N | --wait | --history [N]]\n"
         "Attach to the SysOp console of a Brellix door running with --stdio or --socket.\n"
         "\n"
         "  (no N)      list the doors running in DIR and attach to the one that pages\n"
         "  N           attach to the door on node N\n"
         "  --wait      wait for the next page, ring the bell and attach; then wait again\n"
         "  --history [N]  the last N pages (default 20): time, node, caller, answer,\n"
         "              how long until the SysOp answered, and the chat's length\n"
         "  --dir DIR   the door directory (default: the current directory)\n"
         "  --help      show this text\n"
         "  --version   show the version\n"
         "\n"
         "While attached, keys go to the door as its local keyboard; Ctrl-] leaves the\n"
         "console without ending the door.\n";
}

std::vector<DoorStatus> ListDoors(const std::string& dir, std::vector<std::string>* refusals) {
  std::vector<DoorStatus> doors;
  for (int node : ConsoleSocketNodes(dir)) {
    std::string refusal;
    std::optional<DoorStatus> status = QueryStatus(dir, node, refusal);
    if (!refusal.empty() && refusals != nullptr) refusals->push_back(refusal);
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
  struct stat found;
  const bool exists = stat(options.dir.c_str(), &found) == 0;
  if (!exists || !S_ISDIR(found.st_mode)) {
    Say(out_fd, SafeText(options.dir) + ": " + (exists ? "not a directory" : std::strerror(errno)));
    return 1;
  }
  if (options.history != 0) {
    const std::string path = options.dir + "/" + kHistoryName;
    bool missing = false;
    std::string reason;
    PageTableReader pages(static_cast<std::size_t>(options.history));
    const bool read = ReadInPieces(
        path,
        [&](std::string_view piece) {
          ThrowIfEndSignal();
          pages.Add(piece);
          return true;
        },
        missing, reason);
    if (!read && !missing) {
      Say(out_fd, SafeText(path) + ": " + SafeText(reason));
      return 1;
    }
    const std::string table = pages.Table();
    for (std::size_t at = 0; at < table.size();) {
      const std::size_t end = table.find('\n', at);
      Write(out_fd, SafeText(std::string_view(table).substr(at, end - at)) + "\n");
      at = end + 1;
    }
    return 0;
  }
  if (options.wait) {
    Watch watch;
    for (;;) {
      int node = WaitForPage(options.dir, out_fd, watch);
      watch.waiting.erase(node);
      if (Attach(options.dir, node, in_fd, out_fd, &watch) == Outcome::kInputEnded) return 0;
    }
  }
  if (options.node != 0) {
    Outcome outcome = Attach(options.dir, options.node, in_fd, out_fd);
    return outcome == Outcome::kBusy || outcome == Outcome::kNoDoor ? 1 : 0;
  }
  std::vector<std::string> refusals;
  std::vector<DoorStatus> doors = ListDoors(options.dir, &refusals);
  for (const std::string& refusal : refusals) Say(out_fd, refusal);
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
  return outcome == Outcome::kBusy || outcome == Outcome::kNoDoor ? 1 : 0;
}

}  // namespace brellix
