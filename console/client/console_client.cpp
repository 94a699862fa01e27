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
#include "console/door_sockets.h"
#include "door/call_history.h"
#include "door/history_report.h"
#include "door/notes_report.h"
#include "platform/atomic_replace.h"
#include "platform/door_dir_file.h"
#include "platform/program_end.h"

namespace brellix {
namespace {

constexpr std::string_view kProgram = "brellix-console";
constexpr auto kAnswerWait = std::chrono::seconds(5);

// Repeats until all bytes are out, since write may take only a part of them. An interrupted write
// is tried again unless the signal was one that ends the program.
void Write(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      ThrowIfEndSignal();
    } else if (n < 0 && errno == EAGAIN) {
      // A non-blocking terminal has no room: wait up to 100 ms for some instead of spinning. The
      // result is not needed, as the next write shows how things stand.
      pollfd entry = {fd, POLLOUT, 0};
      poll(&entry, 1, 100);
    } else {
      return;  // The terminal has gone; nothing left to show it on.
    }
  }
}

void Say(int fd, const std::string& text) { Write(fd, std::string(kProgram) + ": " + text + "\n"); }

// The whole text must be a number from 1 up: "12" gives 12, while "", "0", "-3", "12a" and a
// number too large for int give nullopt. ParseClientOptions uses it for the history count as well.
std::optional<int> NodeNumber(std::string_view text) {
  int node = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), node);
  if (error != std::errc() || end != text.data() + text.size() || node < 1) return std::nullopt;
  return node;
}

constexpr std::size_t kLineLimit = 64 * 1024;

// Reads one line (up to LF, however long, at most kLineLimit bytes) within the answer wait; ""
// on EOF or time-out. Bytes after the line are left in `rest`.
std::string ReadLine(int fd, std::string& rest) {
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
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  std::size_t end = got.find('\n');
  if (end == std::string::npos) return "";
  rest = got.substr(end + 1);
  return got.substr(0, end + 1);
}

// Sends all of `bytes` on the door's socket (non-blocking), waiting for room while the end
// signals are heard; false when the door has gone.
bool SendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
      pollfd entries[2] = {{fd, POLLOUT, 0}, {EndSignalFd(), POLLIN, 0}};
      poll(entries, 2, -1);
      ThrowIfEndSignal();
    } else {
      return false;
    }
  }
  return true;
}

// Owns a descriptor and closes it once; a copy would close the same number twice, so copying is
// barred. A negative fd means not connected and is left alone. WaitForPage also keeps its inotify
// descriptor in one.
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

// The node's console socket, connected, when its listener is trusted (door_sockets.h); a door
// too busy to take the connection is tried again until the answer wait ends. Otherwise -1, with
// `refusal` saying why ("" when nobody listens).
int ConnectToDoor(const DoorSockets& sockets, int node, std::string& refusal) {
  const auto deadline = std::chrono::steady_clock::now() + kAnswerWait;
  for (;;) {
    DoorConnection connection = sockets.Connect(node);
    refusal = connection.why;
    if (connection.result != DoorConnection::Result::kBusy) return connection.fd;
    if (std::chrono::steady_clock::now() >= deadline) return -1;
    pollfd end = {EndSignalFd(), POLLIN, 0};
    poll(&end, 1, 50);
    ThrowIfEndSignal();
  }
}

// Asks every node in `nodes` the request `kind` at once, and gives each node's answer line (""
// when it gave none) within one answer wait, however many never answer. Sockets not trusted, or
// that take no connection in that time, get a line in `refusals` (when given).
std::map<int, std::string> AskAll(const DoorSockets& sockets, const std::vector<int>& nodes,
                                  RequestKind kind, std::vector<std::string>* refusals) {
  struct Ask {
    int node;
    std::unique_ptr<Connection> connection;
    std::string got;
    std::string busy;  // why it takes no connection, while it does not
    bool done = false;
  };
  const std::string request = RequestLine(kind);
  const auto deadline = std::chrono::steady_clock::now() + kAnswerWait;
  std::vector<Ask> asks;
  for (int node : nodes) asks.push_back({node, nullptr, "", "", false});
  std::map<int, std::string> answers;
  std::vector<pollfd> entries;
  std::vector<Ask*> polled;
  for (;;) {
    bool connecting = false;
    for (Ask& ask : asks) {
      if (ask.done || ask.connection) continue;
      DoorConnection connection = sockets.Connect(ask.node);
      switch (connection.result) {
        case DoorConnection::Result::kConnected:
          ask.connection = std::make_unique<Connection>(connection.fd);
          ask.busy.clear();
          if (send(connection.fd, request.data(), request.size(), MSG_NOSIGNAL) !=
              static_cast<ssize_t>(request.size())) {
            ask.done = true;
          }
          break;
        case DoorConnection::Result::kBusy:
          ask.busy = connection.why;
          connecting = true;
          break;
        case DoorConnection::Result::kRefused:
          if (refusals != nullptr) refusals->push_back(connection.why);
          ask.done = true;
          break;
        case DoorConnection::Result::kNoDoor:
          ask.done = true;
          break;
      }
    }
    entries = {{EndSignalFd(), POLLIN, 0}};
    polled.clear();
    for (Ask& ask : asks) {
      if (ask.done || !ask.connection) continue;
      entries.push_back({ask.connection->fd(), POLLIN, 0});
      polled.push_back(&ask);
    }
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if ((polled.empty() && !connecting) || left.count() <= 0) break;
    const int wait = static_cast<int>(connecting ? std::min<long>(left.count(), 50) : left.count());
    const int ready = poll(entries.data(), entries.size(), wait);
    ThrowIfEndSignal();
    if (ready <= 0) continue;
    for (std::size_t i = 0; i < polled.size(); ++i) {
      if (entries[i + 1].revents == 0) continue;
      Ask& ask = *polled[i];
      char buffer[512];
      const ssize_t n = recv(ask.connection->fd(), buffer, sizeof buffer, 0);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n > 0) ask.got.append(buffer, static_cast<std::size_t>(n));
      const std::size_t end = ask.got.find('\n');
      if (end != std::string::npos) answers[ask.node] = ask.got.substr(0, end + 1);
      if (n <= 0 || end != std::string::npos || ask.got.size() >= kLineLimit) {
        ask.done = true;
        ask.connection.reset();
      }
    }
  }
  for (const Ask& ask : asks) {
    if (refusals == nullptr) break;
    if (!ask.busy.empty()) refusals->push_back(ask.busy);
    if (!ask.done && ask.connection) {
      refusals->push_back("node " + std::to_string(ask.node) + ": no answer within " +
                          std::to_string(kAnswerWait.count()) + " seconds (a door that hangs?)");
    }
  }
  return answers;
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

// Counts characters, not bytes, by skipping UTF-8 continuation bytes: the two bytes C3 A9 count as
// 1. DoorTable pads with it, taking each character as one column wide.
std::size_t Width(std::string_view utf8) {
  return static_cast<std::size_t>(
      std::count_if(utf8.begin(), utf8.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// How a session ended. kLeft is the leave key, kInputEnded is EOF or an error on the input, and
// kDoorEnded is the door's socket closing. kBusy and kNoDoor come from Attach before any session
// starts, and give exit status 1 when a single attach was asked for.
enum class Outcome { kLeft, kInputEnded, kDoorEnded, kBusy, kNoDoor };

// A WAIT request open on a door, and what the door has sent on it so far.
struct Waiting {
  std::unique_ptr<Connection> connection;
  std::string got;
};

// What --wait keeps from one wait to the next: a WAIT connection to every door watched (kept
// while attached elsewhere, so a page there is still heard) and the refusals already said.
struct Watch {
  std::map<int, Waiting> waiting;  // by node
  // Rescan meets the same refused socket at every change in the directory; the set lets each
  // message be said once.
  std::set<std::string> refusals;
};

// Reads what a watched door sent, without waiting: its page line when it is whole, "" while it
// is not; `gone` when the door has closed the request (or sent more than a line can be).
std::string HearWaiting(Waiting& waiting, bool& gone) {
  gone = false;
  char buffer[512];
  const ssize_t n = recv(waiting.connection->fd(), buffer, sizeof buffer, 0);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return "";
  if (n > 0) waiting.got.append(buffer, static_cast<std::size_t>(n));
  const std::size_t end = waiting.got.find('\n');
  gone = n <= 0 || end != std::string::npos || waiting.got.size() >= kLineLimit;
  return end == std::string::npos ? "" : waiting.got.substr(0, end + 1);
}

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
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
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
      if (!sent.empty() && !SendAll(socket, sent)) return Outcome::kDoorEnded;
      if (leave != std::string_view::npos) return Outcome::kLeft;
    }
  }
}

Outcome Attach(const DoorSockets& sockets, int node, int in_fd, int out_fd,
               Watch* others = nullptr) {
  std::string refusal;
  Connection connection(ConnectToDoor(sockets, node, refusal));
  if (connection.fd() < 0) {
    Say(out_fd, !refusal.empty() ? refusal
                                 : "no door is running on node " + std::to_string(node) + " in " +
                                       SafeText(sockets.dir()));
    return Outcome::kNoDoor;
  }
  std::string request = RequestLine(RequestKind::kAttach);
  std::string rest;
  std::string answer = SendAll(connection.fd(), request) ? ReadLine(connection.fd(), rest) : "";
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

// A WAIT connection to every trusted door in the directory not watched yet; returns their nodes.
// `busy` is set when a socket took no connection (its queue full): it is tried again a moment
// later.
std::vector<int> Rescan(const DoorSockets& sockets, int out_fd, Watch& watch, bool& busy) {
  busy = false;
  std::vector<int> added;
  for (int node : sockets.Nodes()) {
    if (watch.waiting.count(node)) continue;
    DoorConnection connection = sockets.Connect(node);
    if (!connection.why.empty() && watch.refusals.insert(connection.why).second) {
      Say(out_fd, connection.why);
    }
    busy = busy || connection.result == DoorConnection::Result::kBusy;
    if (connection.fd < 0) continue;  // a dead door's socket: not ours to clean
    auto waiting = std::make_unique<Connection>(connection.fd);
    const std::string request = RequestLine(RequestKind::kWait);
    if (send(waiting->fd(), request.data(), request.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(request.size())) {
      continue;
    }
    watch.waiting[node] = {std::move(waiting), ""};
    added.push_back(node);
    Say(out_fd, "watching node " + std::to_string(node));
  }
  return added;
}

// The oldest page that no console answers among `nodes`, the doors just watched (asked after
// their WAIT connections are made, so a page in between is heard one way or the other; a page
// of a door watched before comes on its WAIT connection), all asked at once.
std::optional<PageNotice> OldestUnanswered(const DoorSockets& sockets,
                                           const std::vector<int>& nodes) {
  std::optional<PageNotice> oldest;
  for (const auto& [node, line] : AskAll(sockets, nodes, RequestKind::kPaging, nullptr)) {
    std::optional<PageNotice> page = ParsePageLine(line);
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
  for (const auto& [node, waiting] : others->waiting) {
    entries.push_back({waiting.connection->fd(), POLLIN, 0});
  }
}

// A page on another door while attached: the bell and one line below the door's 25 rows, the
// cursor and colours put back; its node is watched again at the next wait.
void HearOthers(const std::vector<pollfd>& entries, std::size_t first, Watch* others, int out_fd) {
  if (others == nullptr) return;
  std::vector<int> heard;
  std::size_t i = first;
  for (const auto& [node, waiting] : others->waiting) {
    if (i < entries.size() && entries[i++].revents != 0) heard.push_back(node);
  }
  for (int node : heard) {
    bool gone = false;
    std::optional<PageNotice> page = ParsePageLine(HearWaiting(others->waiting[node], gone));
    if (gone) others->waiting.erase(node);
    if (page)
      Write(out_fd,
            "\a\x1b"
            "7\x1b[26;1H\x1b[0m" +
                PageText(node, *page) +
                "\x1b[K\x1b"
                "8");
  }
}

// Waits until a door in the directory pages with nobody answering; returns its node. A page
// that is already waiting, the oldest first, is taken at once.
int WaitForPage(const DoorSockets& sockets, int out_fd, Watch& watch) {
  const std::string& dir = sockets.dir();
  Connection changes(inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
  if (changes.fd() < 0 ||
      inotify_add_watch(changes.fd(), dir.c_str(), IN_CREATE | IN_MOVED_TO) < 0) {
    FailRunTime(dir, std::string("cannot watch: ") + std::strerror(errno));
  }
  Say(out_fd, "waiting for a page in " + SafeText(dir) + " (Ctrl-C stops)");
  bool busy = false;
  std::vector<int> added = Rescan(sockets, out_fd, watch, busy);
  std::vector<pollfd> entries;
  std::vector<int> nodes;
  for (;;) {
    if (!added.empty()) {
      std::optional<PageNotice> page = OldestUnanswered(sockets, added);
      added.clear();
      if (page) {
        Write(out_fd, "\a");
        Say(out_fd, PageText(page->node, *page));
        watch.waiting.erase(page->node);
        return page->node;
      }
    }
    entries = {{EndSignalFd(), POLLIN, 0}, {changes.fd(), POLLIN, 0}};
    nodes.clear();
    for (const auto& [node, waiting] : watch.waiting) {
      entries.push_back({waiting.connection->fd(), POLLIN, 0});
      nodes.push_back(node);
    }
    // A socket that took no connection is tried again each second.
    int ready = poll(entries.data(), entries.size(), busy ? 1000 : -1);
    ThrowIfEndSignal();
    if (ready < 0) continue;
    if (ready == 0 || (entries[1].revents & POLLIN)) {
      char events[4096];
      while (read(changes.fd(), events, sizeof events) > 0) {
      }
      added = Rescan(sockets, out_fd, watch, busy);
    }
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      if (entries[i + 2].revents == 0) continue;
      bool gone = false;
      std::optional<PageNotice> page = ParsePageLine(HearWaiting(watch.waiting[nodes[i]], gone));
      if (gone) watch.waiting.erase(nodes[i]);  // paged, or the door has gone
      if (page) {
        Write(out_fd, "\a");
        Say(out_fd, PageText(nodes[i], *page));
        return nodes[i];
      }
    }
  }
}

// The marker of what this account was shown of the notes: the offset read to, as digits.
std::string NotesMarkerPath(const std::string& dir) {
  return dir + "/" + kNotesName + ".seen-" + std::to_string(geteuid());
}

void WriteSafeLines(int out_fd, const std::string& text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    Write(out_fd, SafeText(std::string_view(text).substr(at, end - at)) + "\n");
    at = end + 1;
  }
}

int ShowNotes(const ClientOptions& options, int out_fd) {
  const std::string path = options.dir + "/" + kNotesName;
  const std::string marker = NotesMarkerPath(options.dir);
  std::uint64_t seen = 0;
  {
    bool missing = false;
    std::string reason;
    if (const auto text = ReadSmallFile(marker, 32, missing, reason)) {
      std::from_chars(text->data(), text->data() + text->size(), seen);
    }
  }
  struct stat found;
  // Notes made anew (removed, or replaced by a shorter file): every note is unread again.
  if (stat(path.c_str(), &found) == 0 && static_cast<std::uint64_t>(found.st_size) < seen) seen = 0;
  NotesReader notes(static_cast<std::size_t>(options.notes), options.unread ? seen : 0);
  bool missing = false;
  std::string reason;
  const bool read = ReadInPieces(
      path,
      [&](std::string_view piece) {
        ThrowIfEndSignal();
        notes.Add(piece);
        return true;
      },
      missing, reason);
  if (!read && !missing) {
    Say(out_fd, SafeText(path) + ": " + SafeText(reason));
    return 1;
  }
  WriteSafeLines(out_fd, notes.Listing());
  // Every note not shown before is in this listing: the next --unread starts after them.
  if (!missing && notes.ShownFrom(seen) && notes.Read() > seen) {
    if (const auto failed = ReplaceAtomically(marker, std::to_string(notes.Read()), 0600)) {
      Say(out_fd,
          SafeText(marker) + ": cannot keep what was shown: " + std::strerror(failed->error));
    }
  }
  return 0;
}

}  // namespace

ParsedClientOptions ParseClientOptions(const std::vector<std::string_view>& words) {
  ParsedClientOptions parsed;
  ClientOptions& options = parsed.options;
  for (std::size_t i = 0; i < words.size(); ++i) {
    std::string_view word = words[i];
    if (word == "--help" || word == "-h") {
      options.help = true;
    } else if (word == "--version" || word == "-V") {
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
    } else if (word == "--notes") {
      options.notes = kDefaultNotes;
      if (i + 1 < words.size()) {
        if (std::optional<int> count = NodeNumber(words[i + 1])) {
          options.notes = *count;
          ++i;
        }
      }
    } else if (word == "--unread") {
      options.unread = true;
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
  if (options.notes != 0 && (options.wait || options.node != 0 || options.history != 0)) {
    parsed.error = "'--notes' goes alone";
  }
  if (options.unread && options.notes == 0) parsed.error = "'--unread' goes with '--notes'";
  return parsed;
}

std::string ClientUsage() {
  return "Usage: brellix-console [--dir DIR] [N | --wait | --history [N] | --notes [N] "
         "[--unread]]\n"
         "Attach to the SysOp console of a Brellix door running with --stdio or --socket.\n"
         "\n"
         "  (no N)      list the doors running in DIR and attach to the one that pages\n"
         "  N           attach to the door on node N\n"
         "  --wait      wait for the next page, ring the bell and attach; then wait again\n"
         "  --history [N]  the last N pages (default 20): time, node, caller, answer,\n"
         "              how long until the SysOp answered, and the chat's length\n"
         "  --notes [N]  the last N notes callers left (default 20), newest first;\n"
         "              with --unread only those not shown to this account yet\n"
         "  --dir DIR   the door directory (default: the current directory)\n"
         "  --help      show this text\n"
         "  --version   show the version\n"
         "\n"
         "While attached, keys go to the door as its local keyboard; Ctrl-] leaves the\n"
         "console without ending the door.\n";
}

std::vector<DoorStatus> ListDoors(const std::string& dir, std::vector<std::string>* refusals) {
  DoorSockets sockets(dir);
  std::string error;
  const std::vector<int> nodes = sockets.Nodes(&error);
  if (!error.empty() && refusals != nullptr) refusals->push_back(error);
  std::vector<DoorStatus> doors;
  for (const auto& [node, line] : AskAll(sockets, nodes, RequestKind::kStatus, refusals)) {
    std::optional<DoorStatus> status = ParseStatusLine(line);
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
    // Pads the node to 6 columns and the caller to 32, with one space at least when the value is
    // too long: node 12 gets 4 spaces.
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
  if (options.notes != 0) return ShowNotes(options, out_fd);
  const DoorSockets sockets(options.dir);
  if (!sockets.ok()) {
    Say(out_fd, sockets.error());
    return 1;
  }
  if (options.wait) {
    Watch watch;
    for (;;) {
      int node = WaitForPage(sockets, out_fd, watch);
      watch.waiting.erase(node);
      if (Attach(sockets, node, in_fd, out_fd, &watch) == Outcome::kInputEnded) return 0;
    }
  }
  if (options.node != 0) {
    Outcome outcome = Attach(sockets, options.node, in_fd, out_fd);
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
  Outcome outcome = Attach(sockets, paging->node, in_fd, out_fd);
  return outcome == Outcome::kBusy || outcome == Outcome::kNoDoor ? 1 : 0;
}

}  // namespace brellix
