/*
 * Keeps one record per connection in a map ordered by id, and decides in Open whether a newcomer
 * fits. Open applies the per-address, untrusted and total limits in turn, marking a waiting
 * connection as closing where room is needed. A marked record no longer counts towards any limit,
 * but stays in the map until the caller reports its end through Close.
 */
#include "web/connection_slots.h"

#include <algorithm>

namespace brellix {

template <class Pick>
ConnectionSlots::Id ConnectionSlots::OldestWaiting(Pick pick) const {
  for (const auto& [id, connection] : connections_) {  // in id order: oldest first
    if (!connection.closing && connection.state == State::kWaiting && pick(connection)) return id;
  }
  // Ids start at 1, so 0 is free to mean that none was found.
  return 0;
}

std::size_t ConnectionSlots::UntrustedAt(const std::string& address) const {
  return static_cast<std::size_t>(
      std::count_if(connections_.begin(), connections_.end(), [&](const auto& entry) {
        return !entry.second.closing && !entry.second.trusted && entry.second.address == address;
      }));
}

std::size_t ConnectionSlots::untrusted() const {
  return static_cast<std::size_t>(std::count_if(
      connections_.begin(), connections_.end(),
      [](const auto& entry) { return !entry.second.closing && !entry.second.trusted; }));
}

ConnectionSlots::Admission ConnectionSlots::Open(const std::string& address, bool exempt) {
  Admission admission;
  auto close = [&](Id id) {
    connections_[id].closing = true;
    admission.to_close.push_back(id);
  };
  // With 4 untrusted connections open from an address, a fifth marks the oldest waiting one,
  // leaving 3 before the newcomer is added. Nothing is marked yet at this point, so a refusal has
  // nothing to undo.
  if (!exempt && UntrustedAt(address) >= kMaxUntrustedPerAddress) {
    const Id oldest = OldestWaiting(
        [&](const Connection& known) { return !known.trusted && known.address == address; });
    if (oldest == 0) return {};
    close(oldest);
  }
  if (untrusted() >= kMaxUntrusted) {
    std::map<std::string, std::size_t> counts;
    for (const auto& [id, known] : connections_) {
      // Only waiting connections are counted, so the address with the highest count has one that
      // can be closed. With waiting counts of 5 and 1, the pick is the oldest of the 5.
      if (!known.closing && !known.trusted && known.state == State::kWaiting)
        ++counts[known.address];
    }
    std::size_t most = 0;
    for (const auto& [known_address, count] : counts) most = std::max(most, count);
    const Id oldest = OldestWaiting(
        [&](const Connection& known) { return !known.trusted && counts[known.address] == most; });
    if (oldest == 0) {
      // A refusal hands back no ids to close, so marks made earlier in this call must be lifted,
      // or live connections would go uncounted.
      for (Id id : admission.to_close) connections_[id].closing = false;
      return {};
    }
    close(oldest);
  }
  const std::size_t open = static_cast<std::size_t>(
      std::count_if(connections_.begin(), connections_.end(),
                    [](const auto& entry) { return !entry.second.closing; }));
  if (open >= kMaxConnections) {
    const Id oldest = OldestWaiting([](const Connection&) { return true; });
    if (oldest == 0) {
      for (Id id : admission.to_close) connections_[id].closing = false;
      return {};
    }
    close(oldest);
  }
  admission.taken = true;
  admission.id = next_++;
  connections_[admission.id] = Connection{address, false, State::kWaiting, false};
  return admission;
}

void ConnectionSlots::Close(Id id) { connections_.erase(id); }

void ConnectionSlots::Trust(Id id) {
  auto found = connections_.find(id);
  if (found != connections_.end()) found->second.trusted = true;
}

// Looks the id up with find because indexing would create a record for an id already forgotten by
// Close.
void ConnectionSlots::Set(Id id, State state) {
  auto found = connections_.find(id);
  if (found != connections_.end()) found->second.state = state;
}

void ConnectionSlots::Waiting(Id id) { Set(id, State::kWaiting); }
void ConnectionSlots::Busy(Id id) { Set(id, State::kBusy); }
void ConnectionSlots::WebSocket(Id id) { Set(id, State::kWebSocket); }

bool ConnectionSlots::trusted(Id id) const {
  auto found = connections_.find(id);
  return found != connections_.end() && found->second.trusted;
}

}  // namespace brellix
