// DoorWatch: the doors running in a door directory and their pages, followed without blocking.
//
// Twice a second it lists the console sockets in the directory (calldoor-nodeN.sock) and asks
// every door its STATUS at once (a door that does not answer within two seconds is left out,
// and costs the others nothing); each door also has a WAIT request open, so a page is heard the
// moment the door sends it; a door found paging with no page heard yet (it paged before the
// watch began) is asked its PAGING line once, so that page is known too, with its answer and
// when it came. Only sockets whose listener is trusted are asked anything
// (door_sockets.h: this account, root or the directory's owner); a socket held by anyone else is
// never sent a byte, never listed and never rung. It calls `on_nodes` with the whole list
// whenever anything in it changed (a door came or went, a caller or state changed, or what it
// cannot reach), and `on_page` at every page. A node's page (its answer and when it came) is
// kept while the door says it is paging; a page told again (the same time) rings no more, and
// that door is asked for its next page only at the next poll. problems() are the lines for the
// SysOp about what it
// could not list or trust in the last round (a directory it cannot read, a socket not trusted or
// taking no connection); `on_problem` gets each such line once, when it first appears. Every
// field comes from the doors as the console protocol parses it and is passed through SafeText
// before anything keeps it. Everything runs on the given io_context's thread; nothing here
// blocks it.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "console/console_protocol.h"
#include "console/door_sockets.h"
#include "web/boost_headers.h"

namespace brellix {

struct NodeView {
  int node = 0;
  std::string caller;
  DoorState state = DoorState::kStarting;
  std::string answer;  // of the page while paging, else ""
  std::chrono::steady_clock::time_point paged_at{};
  bool operator==(const NodeView&) const = default;
};

class DoorWatch {
 public:
  using NodesHandler = std::function<void(const std::vector<NodeView>&)>;
  using PageHandler = std::function<void(const PageNotice&)>;
  using ProblemHandler = std::function<void(const std::string&)>;

  DoorWatch(boost::asio::io_context& io, std::string dir, NodesHandler on_nodes,
            PageHandler on_page, ProblemHandler on_problem = {});
  void Start();

  const std::vector<NodeView>& nodes() const { return nodes_; }
  const std::vector<std::string>& problems() const { return problems_; }
  // The directory's sockets, as every connection of the web console to a door reaches them.
  const DoorSockets& sockets() const { return sockets_; }

 private:
  struct Round;
  void Poll();
  boost::asio::awaitable<void> Status(int node, int fd, std::shared_ptr<Round> round);
  void Finish(Round& round);
  void Wait(int node);
  void AskPaging(int node);
  // Takes a page the door reported, heard at `heard` (steady clock).
  void Heard(int node, PageNotice page, std::chrono::steady_clock::time_point heard);

  boost::asio::io_context& io_;
  DoorSockets sockets_;
  NodesHandler on_nodes_;
  PageHandler on_page_;
  ProblemHandler on_problem_;
  boost::asio::steady_timer timer_;
  std::vector<NodeView> nodes_;
  std::vector<std::string> problems_;
  std::map<int, PageNotice> pages_;
  std::map<int, std::chrono::steady_clock::time_point> paged_at_;
  std::set<int> waiting_;
  std::set<int> asked_paging_;  // nodes asked PAGING since they last were not paging
  bool polling_ = false;
};

}  // namespace brellix
