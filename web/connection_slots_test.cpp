/*
 * Checks how connection slots are shared out: Open either takes a newcomer or refuses it, and when
 * room is short it names in to_close the connections to give up. The caller then passes those ids
 * to Close, as OpenMany does. Trust takes a connection out of the untrusted count, while Busy and
 * WebSocket keep one from being picked. Each test builds its own ConnectionSlots, so no counts
 * carry over.
 */
#include "web/connection_slots.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brellix {
namespace {

using Id = ConnectionSlots::Id;

std::vector<Id> OpenMany(ConnectionSlots& slots, const std::string& address, std::size_t count) {
  std::vector<Id> ids;
  for (std::size_t i = 0; i < count; ++i) {
    ConnectionSlots::Admission admission = slots.Open(address, false);
    EXPECT_TRUE(admission.taken) << address << " #" << i;
    // Open only names what must go. Without this Close the old connections would stay in the
    // table, so an id returned earlier may already be closed.
    for (Id id : admission.to_close) slots.Close(id);
    ids.push_back(admission.id);
  }
  return ids;
}

TEST(ConnectionSlots, OneAddressPastItsShareClosesItsOwnOldestWaitingConnection) {
  ConnectionSlots slots;
  const std::vector<Id> flood =
      OpenMany(slots, "192.0.2.1", ConnectionSlots::kMaxUntrustedPerAddress);
  const Id other = slots.Open("192.0.2.2", false).id;
  ConnectionSlots::Admission more = slots.Open("192.0.2.1", false);
  ASSERT_TRUE(more.taken);
  EXPECT_EQ(more.to_close, std::vector<Id>{flood.front()});
  slots.Close(flood.front());
  EXPECT_EQ(slots.Open("192.0.2.2", false).to_close, std::vector<Id>{})
      << "another address keeps its connection " << other;
}

TEST(ConnectionSlots, AProxyIsNotHeldToOneAddressesShare) {
  ConnectionSlots slots;
  for (std::size_t i = 0; i < ConnectionSlots::kMaxUntrustedPerAddress * 3; ++i) {
    ConnectionSlots::Admission admission = slots.Open("192.0.2.9", true);
    EXPECT_TRUE(admission.taken);
    EXPECT_TRUE(admission.to_close.empty()) << i;
  }
}

TEST(ConnectionSlots, AFullUntrustedPoolMakesRoomFromTheAddressHoldingMost) {
  ConnectionSlots slots;
  // One connection from each of 60 addresses, then one address with its whole share.
  std::vector<Id> singles;
  for (int i = 0; i < 60; ++i)
    singles.push_back(OpenMany(slots, "10.0.0." + std::to_string(i), 1)[0]);
  const std::vector<Id> greedy = OpenMany(slots, "10.0.1.1", 4);
  // 60 single connections and 4 from one address fill the pool exactly, so the next Open has to
  // find room.
  ASSERT_EQ(slots.untrusted(), ConnectionSlots::kMaxUntrusted);
  ConnectionSlots::Admission sysop = slots.Open("127.0.0.1", false);
  ASSERT_TRUE(sysop.taken);
  EXPECT_EQ(sysop.to_close, std::vector<Id>{greedy.front()});
}

TEST(ConnectionSlots, BusyConnectionsAndWebSocketsAreNeverClosed) {
  ConnectionSlots slots;
  for (Id id : OpenMany(slots, "192.0.2.1", ConnectionSlots::kMaxUntrustedPerAddress))
    slots.Busy(id);
  EXPECT_FALSE(slots.Open("192.0.2.1", false).taken) << "every one of the address's is busy";

  ConnectionSlots full;
  std::vector<Id> idle;
  for (std::size_t i = 0; i < ConnectionSlots::kMaxConnections; ++i) {
    const Id id =
        OpenMany(full, "10.1." + std::to_string(i / 200) + "." + std::to_string(i % 200), 1)[0];
    // Trusting each one at once keeps the untrusted pool from filling long before kMaxConnections
    // is reached.
    full.Trust(id);
    if (i == 10) {
      idle.push_back(id);  // a logged-in page's idle keep-alive
    } else {
      full.WebSocket(id);
    }
  }
  ConnectionSlots::Admission admission = full.Open("127.0.0.1", false);
  ASSERT_TRUE(admission.taken);
  EXPECT_EQ(admission.to_close, idle) << "the idle keep-alive makes room";
  full.Close(idle[0]);
  // The newcomer becomes a WebSocket too; left idle, it could itself be named to make room for the
  // next Open.
  full.WebSocket(admission.id);
  EXPECT_FALSE(full.Open("127.0.0.1", false).taken) << "nothing left that may be closed";
}

TEST(ConnectionSlots, TrustedConnectionsLeaveTheUntrustedPool) {
  ConnectionSlots slots;
  const std::vector<Id> ids =
      OpenMany(slots, "192.0.2.1", ConnectionSlots::kMaxUntrustedPerAddress);
  slots.Trust(ids[0]);
  EXPECT_TRUE(slots.trusted(ids[0]));
  ConnectionSlots::Admission more = slots.Open("192.0.2.1", false);
  EXPECT_TRUE(more.taken);
  EXPECT_TRUE(more.to_close.empty()) << "the logged-in page's connection no longer counts";
}

}  // namespace
}  // namespace brellix
