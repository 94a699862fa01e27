// ConnectionSlots: which connections the web console keeps when more come than it serves.
//
// Every accepted connection is opened here with its client's address and gets an id (ids grow,
// so a smaller id is an older connection). A connection starts untrusted; Trust marks one that
// has carried a live session, and it stays trusted. Each connection is waiting (for its next
// request, or its first, or its TLS handshake), busy (a request being answered) or a WebSocket.
// The limits, so that a flood of idle or slow connections never takes the SysOp's way in:
//
//   - at most kMaxUntrustedPerAddress untrusted connections per address (the trusted proxy's
//     address is exempt): one more closes that address's oldest waiting one;
//   - at most kMaxUntrusted untrusted connections in all: one more closes the oldest waiting one
//     of the address that holds the most, so one address's flood cannot push out another's
//     single connection;
//   - at most kMaxConnections in all, so the rest are kept for logged-in pages: one more closes
//     the oldest waiting connection (an idle keep-alive, trusted or not).
//
// Open says whether the new connection is taken and which ids the caller must close first; when
// nothing may be closed to make room (every other one busy or a WebSocket) the new one is
// refused. It never closes a busy connection or a WebSocket. Close forgets an id (the caller
// calls it when a connection ends, whether it closed it or not). Nothing here touches a socket.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace brellix {

class ConnectionSlots {
 public:
  using Id = std::uint64_t;
  static constexpr std::size_t kMaxConnections = 256;
  static constexpr std::size_t kMaxUntrusted = 64;
  static constexpr std::size_t kMaxUntrustedPerAddress = 4;

  struct Admission {
    bool taken = false;
    Id id = 0;
    std::vector<Id> to_close;  // oldest first
  };

  // `exempt`: the address is the trusted proxy's, so the per-address limit does not apply.
  Admission Open(const std::string& address, bool exempt);
  void Close(Id id);

  void Trust(Id id);
  void Waiting(Id id);
  void Busy(Id id);
  void WebSocket(Id id);

  bool trusted(Id id) const;
  std::size_t size() const { return connections_.size(); }
  std::size_t untrusted() const;

 private:
  enum class State { kWaiting, kBusy, kWebSocket };
  struct Connection {
    std::string address;
    bool trusted = false;
    State state = State::kWaiting;
    bool closing = false;  // handed to the caller to close
  };

  // The oldest waiting connection that `pick` accepts, or 0.
  template <class Pick>
  Id OldestWaiting(Pick pick) const;
  std::size_t UntrustedAt(const std::string& address) const;
  void Set(Id id, State state);

  std::map<Id, Connection> connections_;
  Id next_ = 1;
};

}  // namespace brellix
