#include "console/console_service.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "console/screen_render.h"

namespace brellix {
namespace {

using Clock = std::chrono::steady_clock;

// A client that has said nothing by then is a plain viewer.
constexpr auto kRequestGrace = std::chrono::milliseconds(250);
// With this many undecided clients the listening socket is no longer polled, and newcomers wait in
// its queue.
constexpr std::size_t kMaxPending = 8;
// A client asking to wait beyond this number is closed without an answer.
constexpr std::size_t kMaxWaiters = 16;
constexpr std::size_t kMaxRequestBytes = 256;
// Keys the door has not taken yet; beyond this the console's bytes wait in its socket.
constexpr std::size_t kKeyLimit = 4096;

// Adds 1 to an eventfd. A failed write can be ignored when the counter is full, because the
// descriptor is readable then anyway.
void Signal(int fd) {
  std::uint64_t one = 1;
  [[maybe_unused]] ssize_t ignored = write(fd, &one, sizeof one);
}

// One read sets the counter back to zero, so several signals end as one wake.
void Drain(int fd) {
  std::uint64_t count;
  [[maybe_unused]] ssize_t ignored = read(fd, &count, sizeof count);
}

// Sends a short line to a client that is about to be closed; what does not fit is lost.
void SendLast(int fd, std::string_view text) {
  [[maybe_unused]] ssize_t ignored =
      send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

}  // namespace

ConsoleService::ConsoleService(int listen_fd, int node)
    : listen_fd_(listen_fd), node_(node), key_event_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

void ConsoleService::Serve() {
  if (thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    threaded_ = true;
    // Until now nobody needed waking: the door's own waits served.
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Keys the door's waits took in and the door has not been told of: the thread's wait tells.
    if (std::exchange(keys_taken_, false)) Signal(key_event_);
  }
  // The thread takes no signal: end signals interrupt the door's own waits.
  sigset_t all;
  sigset_t saved;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &saved);
  thread_ = std::thread([this] { Loop(); });
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

ConsoleService::~ConsoleService() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  if (thread_.joinable()) {
    Wake();
    thread_.join();
  }
  // The door's last words go to the console if its socket takes them now.
  if (holder_.fd >= 0 && !redraw_) Flush();
  if (holder_.fd >= 0) close(holder_.fd);
  for (Client& client : pending_) close(client.fd);
  for (Client& client : waiters_) close(client.fd);
  close(listen_fd_);
  if (wake_ >= 0) close(wake_);
  close(key_event_);
}

void ConsoleService::Wake() {
  // While the door's waits serve, each one looks at everything before it sleeps: nobody to wake.
  if (threaded_) Signal(wake_);
}

// The model change and its echo happen under one lock, so the holder gets changes in the order the
// model took them.
void ConsoleService::Print(std::string_view text) {
  std::lock_guard lock(mutex_);
  model_.Print(text, Echo());
  Echoed();
}

void ConsoleService::PrintLine(std::string_view text) {
  std::lock_guard lock(mutex_);
  model_.PrintLine(text, Echo());
  Echoed();
}

void ConsoleService::SetColor(int color) {
  std::lock_guard lock(mutex_);
  model_.SetColors(color, model_.background(), Echo());
  Echoed();
}

void ConsoleService::Clear() {
  std::lock_guard lock(mutex_);
  model_.Clear(Echo());
  Echoed();
}

// Gives the model a place to write its output for the console, or null when nobody is attached or
// a full redraw is due, which will cover the change anyway.
std::string* ConsoleService::Echo() { return holder_.fd >= 0 && !redraw_ ? &backlog_ : nullptr; }

void ConsoleService::Echoed() {
  if (holder_.fd < 0) return;
  if (backlog_.size() > kBacklogLimit) {
    // The console is not reading: forget what it missed; it gets the whole screen instead.
    backlog_.clear();
    redraw_ = true;
  }
  if (!redraw_) Flush();
  // Something is left to send but the current poll does not watch for room in the socket. The wake
  // makes PrepareWait run again and ask for POLLOUT; without it the rest could lie there until
  // some other event.
  if ((redraw_ || !backlog_.empty()) && !writable_armed_) Wake();
}

// Sends what the socket takes without blocking, so a slow console cannot hold up the door. A
// failed connection is just marked here, because another thread may be polling the descriptor;
// PrepareWait closes it.
void ConsoleService::Flush() {
  std::size_t sent = 0;
  while (sent < backlog_.size() && !holder_broken_) {
    ssize_t n = send(holder_.fd, backlog_.data() + sent, backlog_.size() - sent,
                     MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      break;
    } else {
      holder_broken_ = true;  // The thread closes it.
      Wake();
    }
  }
  // Keeps the unsent tail: if 600 of 1000 bytes went out before the socket was full, the last 400
  // stay first in line.
  backlog_.erase(0, sent);
}

std::string ConsoleService::NextKey() {
  std::lock_guard lock(mutex_);
  std::string key = keys_.NextKey();
  // PrepareWait stopped reading the console at the key limit; now that there is room, the wake
  // lets it read again.
  if (keys_throttled_ && keys_.Pending() < kKeyLimit) Wake();
  return key;
}

void ConsoleService::SetStatus(std::string_view caller, DoorState state) {
  std::lock_guard lock(mutex_);
  caller_ = caller;
  state_ = state;
  // Once the door is no longer paging, a later kPaging request gets kNoPageLine.
  if (state != DoorState::kPaging) paging_line_.clear();
}

// Starts the thread first, so the page goes out even if the door does not wait. The line is kept
// twice: in pages_ for the clients waiting now, and in paging_line_ for those who ask later.
void ConsoleService::Page(std::string_view caller, std::string_view answer) {
  Serve();
  {
    std::lock_guard lock(mutex_);
    caller_ = caller;
    state_ = DoorState::kPaging;
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    paging_line_ = PageLine(node_, caller, answer,
                            std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
    pages_.push_back(paging_line_);
  }
  Wake();
}

// The descriptor stays the caller's, as nothing here closes it. It must be non-blocking, since
// ReadProgram reads until nothing is left while holding the mutex. The new generation makes
// HandleWait ignore poll results that belong to an earlier program.
void ConsoleService::AttachProgram(int terminal_master) {
  Serve();
  {
    std::lock_guard lock(mutex_);
    program_ = terminal_master;
    program_ended_ = false;
    ++program_generation_;
  }
  Wake();
}

void ConsoleService::DetachProgram(int terminal_slave) {
  std::lock_guard lock(mutex_);
  if (program_ < 0) return;
  ReadProgram();
  // Cleared after the last output is read but before the unread keys are taken back: with program_
  // still set, TakeKeys would write them to the program's terminal again instead of the door's
  // queue.
  program_ = -1;
  ++program_generation_;
  int unread = 0;
  if (terminal_slave >= 0 && ioctl(terminal_slave, FIONREAD, &unread) == 0 && unread > 0) {
    std::string keys(static_cast<std::size_t>(unread), '\0');
    const ssize_t n = read(terminal_slave, keys.data(), keys.size());
    if (n > 0) TakeKeys(std::string_view(keys.data(), static_cast<std::size_t>(n)));
  }
}

std::string ConsoleService::ScreenText() {
  std::lock_guard lock(mutex_);
  return model_.Text();
}

bool ConsoleService::Attached() {
  std::lock_guard lock(mutex_);
  return holder_.fd >= 0;
}

void ConsoleService::ReadProgram() {
  char buffer[4096];
  // At most 64 reads of 4096 bytes, or 256 KiB, in one go, so a program that prints without pause
  // does not keep the mutex; the next poll brings the rest.
  for (int rounds = 0; rounds < 64; ++rounds) {
    ssize_t n = read(program_, buffer, sizeof buffer);
    if (n > 0) {
      interpreter_.Feed(std::string_view(buffer, static_cast<std::size_t>(n)), Echo());
      Echoed();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // End of file or an error, such as the EIO Linux gives once the terminal's other side is
    // closed. PrepareWait then leaves the descriptor out, or poll would return at once over and
    // over.
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) program_ended_ = true;
    return;
  }
}

void ConsoleService::TakeKeys(std::string_view bytes) {
  if (bytes.empty()) return;
  if (program_ >= 0) {
    // The program's terminal takes them as typed; a full terminal drops them, as a PC's
    // keyboard buffer would.
    [[maybe_unused]] ssize_t ignored = write(program_, bytes.data(), bytes.size());
    return;
  }
  keys_.Append(bytes);
  if (threaded_) {
    Signal(key_event_);
  } else {
    keys_taken_ = true;  // PollServing reports it, on the thread that took them
  }
}

void ConsoleService::ReadHolder() {
  char buffer[4096];
  ssize_t n = recv(holder_.fd, buffer, sizeof buffer, MSG_DONTWAIT);
  if (n > 0) {
    TakeKeys(std::string_view(buffer, static_cast<std::size_t>(n)));
  } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
    CloseHolder();
  }
}

// Resets what belongs to this console, so the next holder starts without old output. The screen
// model stays.
void ConsoleService::CloseHolder() {
  close(holder_.fd);
  holder_ = Client{};
  holder_broken_ = false;
  backlog_.clear();
  redraw_ = false;
}

void ConsoleService::Attach(Client& client, bool announce, std::string_view keys) {
  if (holder_.fd >= 0) {
    Holder holder{holder_.peer.pid, UserName(holder_.peer.uid)};
    SendLast(client.fd, announce ? BusyLine(holder) : BusyText(node_, holder));
    close(client.fd);
    return;
  }
  holder_ = client;
  // holder_ is a copy, so this leaves the client's own text alone, into which keys may point.
  holder_.received.clear();
  backlog_ = announce ? std::string(kAttachedLine) : std::string();
  backlog_ += RenderScreen(model_);
  redraw_ = false;
  TakeKeys(keys);
  Flush();
}

// Returns true when the client has left the pending list (attached, waiting, answered, gone).
bool ConsoleService::ReadPending(Client& client, bool timed_out) {
  while (client.received.size() < kMaxRequestBytes) {
    char buffer[kMaxRequestBytes];
    ssize_t n = recv(client.fd, buffer, kMaxRequestBytes - client.received.size(), MSG_DONTWAIT);
    if (n > 0) {
      client.received.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    close(client.fd);  // Gone before it was served.
    return true;
  }
  Request request = ParseRequest(client.received);
  std::string_view rest = std::string_view(client.received).substr(request.length);
  switch (request.kind) {
    case RequestKind::kUndecided:
      if (!timed_out) return false;
      Attach(client, false, client.received);
      return true;
    case RequestKind::kKeys:
      Attach(client, false, client.received);
      return true;
    case RequestKind::kAttach:
      Attach(client, true, rest);
      return true;
    case RequestKind::kStatus:
      SendLast(client.fd, StatusLine(node_, caller_, state_));
      close(client.fd);
      return true;
    case RequestKind::kWait:
      if (waiters_.size() < kMaxWaiters) {
        waiters_.push_back(client);
      } else {
        close(client.fd);
      }
      return true;
    case RequestKind::kYield:
    case RequestKind::kEnd:
      AnswerEnd(client, request.kind);
      return true;
    case RequestKind::kPaging:
      // A page nobody is answering, or none.
      SendLast(client.fd, !paging_line_.empty() && holder_.fd < 0 ? std::string_view(paging_line_)
                                                                  : kNoPageLine);
      close(client.fd);
      return true;
  }
  return true;
}

void ConsoleService::SetEndRequests(EndRequests requests) {
  std::lock_guard lock(mutex_);
  end_requests_ = std::move(requests);
}

void ConsoleService::AnswerEnd(Client& client, RequestKind kind) {
  const bool can_end = static_cast<bool>(end_requests_.end);
  AskedEnd why = AskedEnd::kNone;
  if (kind == RequestKind::kYield) {
    const bool silent = can_end && end_requests_.caller_silent && end_requests_.caller_silent();
    SendLast(client.fd, silent ? kYieldedLine : kKeptLine);
    if (silent) why = AskedEnd::kNoCaller;
  } else if (can_end) {
    SendLast(client.fd, kEndedLine);
    why = AskedEnd::kBySysOp;
  }
  if (why != AskedEnd::kNone && !end_asked_) {
    end_asked_ = true;
    end_requests_.end(why);
  }
  // Closed last: a client that sees the close knows the door has been asked to end.
  close(client.fd);
}

// Accepts until the queue is empty or the pending list is full, so the listening socket must be
// non-blocking. A peer that is not allowed is closed without a byte.
void ConsoleService::Accept() {
  while (pending_.size() < kMaxPending) {
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    Peer peer = PeerOf(fd);
    if (!PeerAllowed(peer)) {
      close(fd);
      continue;
    }
    pending_.push_back(Client{fd, peer, "", Clock::now() + kRequestGrace});
  }
}

void ConsoleService::Loop() {
  std::unique_lock lock(mutex_);
  std::vector<pollfd> fds;
  while (!stop_) {
    fds.clear();
    WaitPlan plan;
    const int timeout = PrepareWait(fds, plan);
    lock.unlock();
    int ready = poll(fds.data(), fds.size(), timeout);
    lock.lock();
    if (stop_) break;
    // The results mean nothing after a failed poll, for example one cut short by a signal, so the
    // wait is planned anew.
    if (ready < 0) continue;
    HandleWait(fds, plan);
  }
}

int ConsoleService::PollServing(std::span<pollfd> own, int timeout_ms) {
  std::unique_lock lock(mutex_);
  door_fds_.assign(own.begin(), own.end());
  // The key event is signalled only by this wait while no thread serves (keys_taken_): it is
  // not polled, and ready when keys came in.
  std::size_t key_at = own.size();
  for (std::size_t i = 0; i < own.size(); ++i) {
    if (own[i].fd == key_event_ && key_event_ >= 0) {
      key_at = i;
      door_fds_[i].fd = -1;
    }
  }
  WaitPlan plan;
  const int service_timeout = PrepareWait(door_fds_, plan);
  // Keys taken by an earlier wait and not yet reported: ready now, as the signalled event is.
  const bool keys_waiting = keys_taken_ && key_at < own.size();
  const int timeout = keys_waiting          ? 0
                      : timeout_ms < 0      ? service_timeout
                      : service_timeout < 0 ? timeout_ms
                                            : std::min(timeout_ms, service_timeout);
  // At a prompt with no console there, every descriptor of the wait (the door's, the listening
  // socket) lives as long as the wait: they stay registered from one wait to the next. Clients
  // come and go with their numbers, so with any of them the wait is a plain poll.
  const bool lasting =
      holder_.fd < 0 && (program_ < 0 || program_ended_) && waiters_.empty() && pending_.empty();
  if (!lasting) door_set_.Forget();
  lock.unlock();
  const int ready = lasting ? door_set_.Poll(door_fds_.data(), door_fds_.size(), timeout)
                            : poll(door_fds_.data(), door_fds_.size(), timeout);
  const int error = errno;
  lock.lock();
  if (ready < 0) {
    errno = error;
    return -1;
  }
  HandleWait(door_fds_, plan);
  if (key_at < own.size() && std::exchange(keys_taken_, false)) door_fds_[key_at].revents = POLLIN;
  int own_ready = 0;
  for (std::size_t i = 0; i < own.size(); ++i) {
    own[i].revents = door_fds_[i].revents;
    if (own[i].revents != 0) ++own_ready;
  }
  return own_ready;
}

int ConsoleService::PrepareWait(std::vector<pollfd>& fds, WaitPlan& plan) {
  if (holder_broken_) CloseHolder();
  for (const std::string& line : pages_) {
    for (Client& waiter : waiters_) {
      SendLast(waiter.fd, line);
      close(waiter.fd);
    }
    waiters_.clear();
  }
  pages_.clear();

  plan.wake_at = fds.size();
  fds.push_back({threaded_ ? wake_ : -1, POLLIN, 0});
  plan.listen_at = fds.size();
  fds.push_back({pending_.size() < kMaxPending ? listen_fd_ : -1, POLLIN, 0});
  plan.holder_at = fds.size();
  short holder_events = 0;
  keys_throttled_ = program_ < 0 && keys_.Pending() >= kKeyLimit;
  if (!keys_throttled_) holder_events |= POLLIN;
  writable_armed_ = holder_.fd >= 0 && (redraw_ || !backlog_.empty());
  if (writable_armed_) holder_events |= POLLOUT;
  fds.push_back({holder_.fd, holder_events, 0});
  plan.program_at = fds.size();
  plan.generation = program_generation_;
  fds.push_back({program_ended_ ? -1 : program_, POLLIN, 0});
  plan.waiters_at = fds.size();
  for (const Client& waiter : waiters_) fds.push_back({waiter.fd, POLLIN, 0});
  plan.pending_at = fds.size();
  int timeout = -1;
  const auto now = pending_.empty() ? Clock::time_point() : Clock::now();
  for (const Client& client : pending_) {
    fds.push_back({client.fd, POLLIN, 0});
    auto left = std::chrono::ceil<std::chrono::milliseconds>(client.deadline - now).count();
    left = std::max<long long>(left, 0);
    if (timeout < 0 || left < timeout) timeout = static_cast<int>(left);
  }
  plan.end = fds.size();
  return timeout;
}

void ConsoleService::HandleWait(const std::vector<pollfd>& fds, const WaitPlan& plan) {
  if (fds[plan.wake_at].revents & POLLIN) Drain(wake_);

  const short holder_revents = fds[plan.holder_at].revents;
  if (holder_.fd >= 0 && holder_.fd == fds[plan.holder_at].fd && holder_revents != 0) {
    if (holder_revents & POLLIN) {
      ReadHolder();
    } else if (holder_revents & (POLLHUP | POLLERR | POLLNVAL)) {
      CloseHolder();
    }
    if (holder_.fd >= 0 && (holder_revents & POLLOUT)) {
      if (redraw_) {
        backlog_ = RenderScreen(model_);
        redraw_ = false;
      }
      Flush();
    }
  }
  if (plan.generation == program_generation_ && program_ >= 0 &&
      fds[plan.program_at].revents != 0) {
    ReadProgram();
  }
  for (std::size_t i = waiters_.size(); i-- > 0;) {
    if (plan.waiters_at + i < plan.pending_at && fds[plan.waiters_at + i].revents != 0) {
      close(waiters_[i].fd);  // A waiting console says nothing: anything is its leaving.
      waiters_.erase(waiters_.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  const auto after = pending_.empty() ? Clock::time_point() : Clock::now();
  for (std::size_t i = std::min(pending_.size(), plan.end - plan.pending_at); i-- > 0;) {
    bool timed_out = after >= pending_[i].deadline;
    if (fds[plan.pending_at + i].revents == 0 && !timed_out) continue;
    if (ReadPending(pending_[i], timed_out)) {
      pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  if (fds[plan.listen_at].revents & POLLIN) Accept();
}

}  // namespace brellix
