#include "web/door_watch.h"

#include <unistd.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

namespace brellix {
namespace asio = boost::asio;
using asio::local::stream_protocol;

namespace {

constexpr auto kPollPeriod = std::chrono::milliseconds(500);
constexpr auto kStatusWait = std::chrono::seconds(2);
constexpr std::size_t kMaxLine = 512;

// One request on a connected console socket `fd` (taken over) and the one line the door
// answers; nullopt when the door closes first or (with a deadline) takes too long, which sets
// `late`.
asio::awaitable<std::optional<std::string>> AskDoor(int fd, RequestKind kind, bool deadline,
                                                    bool* late = nullptr) {
  auto executor = co_await asio::this_coro::executor;
  auto socket = std::make_shared<stream_protocol::socket>(executor);
  boost::system::error_code error;
  socket->assign(stream_protocol(), fd, error);
  if (error) {
    close(fd);
    co_return std::nullopt;
  }
  asio::steady_timer timer(executor);
  auto expired_first = std::make_shared<bool>(false);
  if (deadline) {
    timer.expires_after(kStatusWait);
    timer.async_wait([socket, expired_first](boost::system::error_code expired) {
      if (expired) return;
      *expired_first = true;
      socket->close(expired);
    });
  }
  const std::string request = RequestLine(kind);
  co_await asio::async_write(*socket, asio::buffer(request),
                             asio::redirect_error(asio::use_awaitable, error));
  std::string line;
  std::size_t length = 0;
  if (!error) {
    auto buffer = asio::dynamic_buffer(line, kMaxLine);
    length = co_await asio::async_read_until(*socket, buffer, '\n',
                                             asio::redirect_error(asio::use_awaitable, error));
  }
  timer.cancel();
  if (late != nullptr) *late = *expired_first;
  if (error) co_return std::nullopt;
  co_return line.substr(0, length);
}

}  // namespace

// One listing of the directory: what the doors answered and what could not be asked. Asks
// still out hold it; the last to end finishes the round.
struct DoorWatch::Round {
  std::map<int, NodeView> found;
  std::vector<std::string> problems;
  int pending = 1;  // the asks out, and the listing itself until every ask is made
};

DoorWatch::DoorWatch(asio::io_context& io, std::string dir, NodesHandler on_nodes,
                     PageHandler on_page, ProblemHandler on_problem)
    : io_(io),
      sockets_(std::move(dir)),
      on_nodes_(std::move(on_nodes)),
      on_page_(std::move(on_page)),
      on_problem_(std::move(on_problem)),
      timer_(io) {}

void DoorWatch::Start() { Poll(); }

void DoorWatch::Poll() {
  if (polling_) return;
  polling_ = true;
  auto round = std::make_shared<Round>();
  std::string error;
  for (int node : sockets_.Nodes(&error)) {
    DoorConnection connection = sockets_.Connect(node);
    if (connection.result == DoorConnection::Result::kConnected) {
      ++round->pending;
      asio::co_spawn(io_, Status(node, connection.fd, round), asio::detached);
    } else if (!connection.why.empty()) {
      round->problems.push_back(connection.why);
    }
  }
  if (!error.empty()) round->problems.insert(round->problems.begin(), error);
  if (--round->pending == 0) Finish(*round);
}

asio::awaitable<void> DoorWatch::Status(int node, int fd, std::shared_ptr<Round> round) {
  bool late = false;
  std::optional<std::string> line = co_await AskDoor(fd, RequestKind::kStatus, true, &late);
  std::optional<DoorStatus> status = line ? ParseStatusLine(*line) : std::nullopt;
  if (status) {
    NodeView view{node, SafeText(status->caller), status->state, "", {}};
    if (status->state == DoorState::kPaging && pages_.count(node)) {
      view.answer = SafeText(pages_[node].answer);
      view.paged_at = paged_at_[node];
    } else if (status->state == DoorState::kPaging) {
      if (!asked_paging_.count(node)) AskPaging(node);
    } else {
      pages_.erase(node);
      asked_paging_.erase(node);
    }
    round->found[node] = view;
    if (!waiting_.count(node)) Wait(node);
  } else if (late) {
    round->problems.push_back("node " + std::to_string(node) + ": no answer within " +
                              std::to_string(kStatusWait.count()) +
                              " seconds (a door that hangs?)");
  }
  if (--round->pending == 0) Finish(*round);
}

void DoorWatch::Finish(Round& round) {
  polling_ = false;
  std::vector<NodeView> found;
  for (auto& [node, view] : round.found) found.push_back(std::move(view));
  for (const std::string& problem : round.problems) {
    const bool known = std::find(problems_.begin(), problems_.end(), problem) != problems_.end();
    if (!known && on_problem_) on_problem_(problem);
  }
  if (found != nodes_ || round.problems != problems_) {
    nodes_ = std::move(found);
    problems_ = std::move(round.problems);
    on_nodes_(nodes_);
  }
  timer_.expires_after(kPollPeriod);
  timer_.async_wait([this](boost::system::error_code error) {
    if (!error) Poll();
  });
}

void DoorWatch::Wait(int node) {
  DoorConnection connection = sockets_.Connect(node);
  if (connection.result != DoorConnection::Result::kConnected) return;  // the next poll says
  waiting_.insert(node);
  asio::co_spawn(
      io_,
      [this, node, fd = connection.fd]() -> asio::awaitable<void> {
        std::optional<std::string> line = co_await AskDoor(fd, RequestKind::kWait, false);
        waiting_.erase(node);
        std::optional<PageNotice> page = line ? ParsePageLine(*line) : std::nullopt;
        if (!page) co_return;  // the door has gone; the next poll says so
        auto known = pages_.find(node);
        if (known != pages_.end() && page->time != 0 && known->second.time == page->time) {
          co_return;  // the page already rung, told again: asked again at the next poll, not now
        }
        Heard(node, *page, std::chrono::steady_clock::now());
        Wait(node);  // the door closed this request; ask again for the next page
      },
      asio::detached);
}

void DoorWatch::Heard(int node, PageNotice page, std::chrono::steady_clock::time_point heard) {
  page.node = node;
  page.caller = SafeText(page.caller);
  page.answer = SafeText(page.answer);
  pages_[node] = page;
  paged_at_[node] = heard;
  for (NodeView& view : nodes_) {
    if (view.node != node) continue;
    view.state = DoorState::kPaging;
    view.answer = page.answer;
    view.paged_at = heard;
    view.caller = page.caller;
  }
  on_page_(page);
  on_nodes_(nodes_);
}

void DoorWatch::AskPaging(int node) {
  DoorConnection connection = sockets_.Connect(node);
  if (connection.result != DoorConnection::Result::kConnected) return;  // the next poll asks
  asked_paging_.insert(node);
  asio::co_spawn(
      io_,
      [this, node, fd = connection.fd]() -> asio::awaitable<void> {
        std::optional<std::string> line = co_await AskDoor(fd, RequestKind::kPaging, true);
        std::optional<PageNotice> page = line ? ParsePageLine(*line) : std::nullopt;
        if (!page || pages_.count(node)) co_return;  // none (held, or over), or heard meanwhile
        // The page's age from the door's clock: when it came, on the steady clock.
        auto heard = std::chrono::steady_clock::now();
        if (page->time > 0) {
          const auto age =
              std::chrono::system_clock::now() -
              std::chrono::system_clock::time_point(std::chrono::milliseconds(page->time));
          if (age > std::chrono::steady_clock::duration::zero() && age < std::chrono::hours(24)) {
            heard -= std::chrono::duration_cast<std::chrono::steady_clock::duration>(age);
          }
        }
        Heard(node, *page, heard);
      },
      asio::detached);
}

}  // namespace brellix
