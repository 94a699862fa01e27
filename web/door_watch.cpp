/*
 * Follows the doors in a directory with two kinds of coroutine on one io_context. Poll asks the
 * doors for their status in turn and builds a new list; Wait keeps one open request per door and
 * puts a page into the current list as soon as it comes. They share nodes_, pages_, paged_at_ and
 * waiting_ without locks, which holds only while the io_context runs on one thread. The coroutines
 * and the timer handler keep `this`, so the DoorWatch must outlive them.
 */
#include "web/door_watch.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

#include "console/console_seat.h"

namespace brellix {
namespace asio = boost::asio;
using asio::local::stream_protocol;

namespace {

constexpr auto kPollPeriod = std::chrono::milliseconds(500);
constexpr auto kStatusWait = std::chrono::seconds(2);
constexpr std::size_t kMaxLine = 512;

// One request on a console socket and the one line the door answers; nullopt when the door
// cannot be reached, closes first, or (with a deadline) takes too long.
asio::awaitable<std::optional<std::string>> AskDoor(std::string path, RequestKind kind,
                                                    bool deadline) {
  auto executor = co_await asio::this_coro::executor;
  // Shared with the timer's handler, which may still be queued when this coroutine has ended.
  auto socket = std::make_shared<stream_protocol::socket>(executor);
  asio::steady_timer timer(executor);
  if (deadline) {
    timer.expires_after(kStatusWait);
    timer.async_wait([socket](boost::system::error_code error) {
      // Closing makes the pending connect, write or read fail, which ends the request with
      // nullopt.
      if (!error) socket->close();
    });
  }
  boost::system::error_code error;
  co_await socket->async_connect(stream_protocol::endpoint(path),
                                 asio::redirect_error(asio::use_awaitable, error));
  if (error) co_return std::nullopt;
  const std::string request = RequestLine(kind);
  co_await asio::async_write(*socket, asio::buffer(request),
                             asio::redirect_error(asio::use_awaitable, error));
  if (error) co_return std::nullopt;
  std::string line;
  // A door that sends 512 bytes without a newline makes the read fail, so an answer cannot grow
  // without bound.
  auto buffer = asio::dynamic_buffer(line, kMaxLine);
  const std::size_t length = co_await asio::async_read_until(
      *socket, buffer, '\n', asio::redirect_error(asio::use_awaitable, error));
  timer.cancel();
  if (error) co_return std::nullopt;
  // The read may have gone past the newline; length counts up to and including it.
  co_return line.substr(0, length);
}

}  // namespace

DoorWatch::DoorWatch(asio::io_context& io, std::string dir, NodesHandler on_nodes,
                     PageHandler on_page)
    : io_(io),
      dir_(std::move(dir)),
      on_nodes_(std::move(on_nodes)),
      on_page_(std::move(on_page)),
      timer_(io) {}

void DoorWatch::Start() { Poll(); }

void DoorWatch::Poll() {
  if (polling_) return;
  polling_ = true;
  asio::co_spawn(
      io_,
      [this]() -> asio::awaitable<void> {
        std::vector<NodeView> found;
        for (int node : ConsoleSocketNodes(dir_)) {
          std::optional<std::string> line =
              co_await AskDoor(ConsoleSocketPath(dir_, node), RequestKind::kStatus, true);
          std::optional<DoorStatus> status = line ? ParseStatusLine(*line) : std::nullopt;
          if (!status) continue;
          NodeView view{node, SafeText(status->caller), status->state, "", {}};
          // The status line does not supply the answer, so it comes from the page Wait stored.
          // Without this the next poll would blank it.
          if (status->state == DoorState::kPaging && pages_.count(node)) {
            view.answer = SafeText(pages_[node].answer);
            view.paged_at = paged_at_[node];
          } else if (status->state != DoorState::kPaging) {
            // paged_at_ may keep its entry, as Poll reads it only when pages_ has the node.
            pages_.erase(node);
          }
          found.push_back(view);
          if (!waiting_.count(node)) Wait(node);
        }
        polling_ = false;
        // The comparison covers every field. The list is replaced before the handler runs, so
        // nodes() already agrees with what the handler is given.
        if (found != nodes_) {
          nodes_ = std::move(found);
          on_nodes_(nodes_);
        }
        // Counted from the end of a round: if one door uses up its two seconds, the next round
        // starts about 2.5 seconds after this one did.
        timer_.expires_after(kPollPeriod);
        timer_.async_wait([this](boost::system::error_code error) {
          if (!error) Poll();
        });
      },
      asio::detached);
}

void DoorWatch::Wait(int node) {
  waiting_.insert(node);
  asio::co_spawn(
      io_,
      [this, node]() -> asio::awaitable<void> {
        // No deadline, since a page may be a long time coming.
        std::optional<std::string> line =
            co_await AskDoor(ConsoleSocketPath(dir_, node), RequestKind::kWait, false);
        // Cleared before any return, so that after a failure the next poll that finds the door
        // opens a new request, rather than this one retrying in a tight loop.
        waiting_.erase(node);
        std::optional<PageNotice> page = line ? ParsePageLine(*line) : std::nullopt;
        if (!page) co_return;  // the door has gone; the next poll says so
        page->node = node;
        page->caller = SafeText(page->caller);
        page->answer = SafeText(page->answer);
        pages_[node] = *page;
        paged_at_[node] = std::chrono::steady_clock::now();
        // Shows the page without waiting for a poll. A node not listed yet gets it from pages_ in
        // a later round.
        for (NodeView& view : nodes_) {
          if (view.node != node) continue;
          view.state = DoorState::kPaging;
          view.answer = page->answer;
          view.paged_at = paged_at_[node];
          view.caller = page->caller;
        }
        on_page_(*page);
        on_nodes_(nodes_);
        Wait(node);  // the door closed this request; ask again for the next page
      },
      asio::detached);
}

}  // namespace brellix
