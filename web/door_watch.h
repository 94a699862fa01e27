// DoorWatch: the doors running in a door directory and their pages, followed without blocking.
//
// Twice a second it lists the console sockets in the directory (calldoor-nodeN.sock) and asks
// each door its STATUS (a door that does not answer within two seconds is left out); each door
// also has a WAIT request open, so a page is heard the moment the door sends it. It calls
// `on_nodes` with the whole list whenever anything in it changed (a door came or went, a caller
// or state changed) and `on_page` at every page. A node's page (its answer and when it came) is
// kept while the door says it is paging. Every field comes from the doors as the console
// protocol parses it and is passed through SafeText before anything keeps it. Everything runs on
// the given io_context's thread; nothing here blocks it.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "console/console_protocol.h"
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

  DoorWatch(boost::asio::io_context& io, std::string dir, NodesHandler on_nodes,
            PageHandler on_page);
  void Start();

  const std::vector<NodeView>& nodes() const { return nodes_; }

 private:
  void Poll();
  void Wait(int node);

  boost::asio::io_context& io_;
  std::string dir_;
  NodesHandler on_nodes_;
  PageHandler on_page_;
  boost::asio::steady_timer timer_;
  std::vector<NodeView> nodes_;
  std::map<int, PageNotice> pages_;
  std::map<int, std::chrono::steady_clock::time_point> paged_at_;
  std::set<int> waiting_;
  bool polling_ = false;
};

}  // namespace brellix
