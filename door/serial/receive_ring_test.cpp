#include "door/serial/receive_ring.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace brellix {
namespace {

std::vector<std::uint8_t> Bytes(std::size_t count, std::uint8_t first) {
  std::vector<std::uint8_t> bytes(count);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(first + i);
  return bytes;
}

std::vector<std::uint8_t> Drain(ReceiveRing& ring) {
  std::vector<std::uint8_t> out;
  while (auto byte = ring.Pop()) out.push_back(*byte);
  return out;
}

// Each step pushes `push` bytes (continuing one counting sequence) and then pops `pop` bytes.
struct Step {
  std::size_t push;
  std::size_t stored;  // how many of them the ring must take
  std::size_t pop;
};

struct RingCase {
  std::string name;
  std::vector<Step> steps;
  std::size_t left_waiting;
};

class ReceiveRingOrder : public ::testing::TestWithParam<RingCase> {};

// Whatever the interleaving, the bytes that come out are the stored ones in arrival order, and a
// full ring drops only the newcomers.
TEST_P(ReceiveRingOrder, HandsOutStoredBytesInArrivalOrder) {
  ReceiveRing ring;
  std::vector<std::uint8_t> expected_out;
  std::vector<std::uint8_t> out;
  std::uint8_t next = 0;
  for (const Step& step : GetParam().steps) {
    const auto chunk = Bytes(step.push, next);
    next = static_cast<std::uint8_t>(next + step.push);
    EXPECT_EQ(ring.Push(chunk), step.stored);
    expected_out.insert(expected_out.end(), chunk.begin(), chunk.begin() + step.stored);
    for (std::size_t i = 0; i < step.pop; ++i) {
      auto byte = ring.Pop();
      ASSERT_TRUE(byte.has_value());
      out.push_back(*byte);
    }
  }
  const auto rest = Drain(ring);
  EXPECT_EQ(rest.size(), GetParam().left_waiting);
  out.insert(out.end(), rest.begin(), rest.end());
  EXPECT_EQ(out, expected_out);
  EXPECT_TRUE(ring.Empty());
  EXPECT_FALSE(ring.Pop().has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReceiveRingOrder,
    ::testing::Values(RingCase{"Empty", {}, 0}, RingCase{"OneChunk", {{5, 5, 0}}, 5},
                      RingCase{"ExactlyFull", {{1024, 1024, 0}}, 1024},
                      RingCase{
                          "OverflowKeepsOldest", {{1000, 1000, 0}, {100, 24, 0}, {7, 0, 0}}, 1024},
                      RingCase{"RoomAfterReading", {{1024, 1024, 10}, {20, 10, 0}}, 1024},
                      RingCase{"WrapsManyTimes",
                               {{700, 700, 600}, {700, 700, 600}, {700, 700, 600}, {700, 700, 600}},
                               400}),
    [](const auto& info) { return info.param.name; });

TEST(ReceiveRing, ClearEmptiesAndLaterBytesStillArrive) {
  ReceiveRing ring;
  ring.Push(Bytes(1024, 0));
  ring.Clear();
  EXPECT_TRUE(ring.Empty());
  EXPECT_EQ(ring.Push(Bytes(3, 50)), 3u);
  EXPECT_EQ(Drain(ring), Bytes(3, 50));
}

// A producer thread and this thread share the ring without a lock: nothing is lost, duplicated
// or reordered when the producer waits for room instead of dropping.
TEST(ReceiveRing, ProducerThreadAndConsumerAgreeOnEveryByte) {
  constexpr std::size_t kTotal = 200000;
  ReceiveRing ring;
  std::atomic<bool> pushed_all{false};
  std::thread producer([&ring, &pushed_all] {
    std::size_t sent = 0;
    while (sent < kTotal) {
      const std::uint8_t byte = static_cast<std::uint8_t>(sent * 7);
      if (ring.Push(std::span(&byte, 1)) == 1) {
        ++sent;
      } else {
        std::this_thread::yield();
      }
    }
    pushed_all.store(true, std::memory_order_release);
  });
  std::size_t received = 0;
  bool in_order = true;
  // The loop ends when the ring is empty after the producer has pushed everything, so a ring
  // that loses bytes fails the test instead of hanging it, however slowly a busy machine runs the
  // two threads. An empty ring yields the core, as the producer does on a full one: the two
  // threads may share one core, where spinning would starve the producer.
  for (;;) {
    const bool finished = pushed_all.load(std::memory_order_acquire);
    if (auto byte = ring.Pop()) {
      in_order = in_order && *byte == static_cast<std::uint8_t>(received * 7);
      ++received;
    } else if (finished) {
      break;  // empty, and every push came before this look
    } else {
      std::this_thread::yield();
    }
  }
  producer.join();
  EXPECT_EQ(received, kTotal);
  EXPECT_TRUE(in_order);
}

}  // namespace
}  // namespace brellix
