// The 1024-byte receive ring between the line's receive thread and the door.
//
// One producer (the receive thread) and one consumer (the door's thread), no lock: each position
// is an atomic that only one side writes (the write position by the producer, the read position
// by the consumer). Bytes come out in the order they went in. When the ring is full, newly
// arriving bytes are dropped and the bytes already waiting survive, as a UART's overrun loses
// what arrives late; nothing reports the loss. A producer that can leave bytes where they are
// (the kernel's buffer of a socket or pseudo-terminal) asks Room() first and never loses any.
// Clear() belongs to the consumer: it empties the ring by moving the read position up to the write
// position, so it never races the producer.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace brellix {

class ReceiveRing {
 public:
  static constexpr std::size_t kCapacity = 1024;

  // Producer side. Stores as many of `bytes` as fit, in order; returns how many were stored.
  std::size_t Push(std::span<const std::uint8_t> bytes) {
    const std::uint32_t write = write_.load(std::memory_order_relaxed);
    const std::uint32_t read = read_.load(std::memory_order_acquire);
    const std::size_t room = kCapacity - static_cast<std::uint32_t>(write - read);
    const std::size_t stored = bytes.size() < room ? bytes.size() : room;
    for (std::size_t i = 0; i < stored; ++i) {
      slots_[(write + i) % kCapacity] = bytes[i];
    }
    write_.store(write + static_cast<std::uint32_t>(stored), std::memory_order_release);
    return stored;
  }

  // Producer side. How many bytes would fit now.
  std::size_t Room() const {
    return kCapacity - static_cast<std::uint32_t>(write_.load(std::memory_order_relaxed) -
                                                  read_.load(std::memory_order_acquire));
  }

  // Consumer side. The oldest waiting byte, removed; nothing when the ring is empty.
  std::optional<std::uint8_t> Pop() {
    const std::uint32_t read = read_.load(std::memory_order_relaxed);
    if (read == write_.load(std::memory_order_acquire)) return std::nullopt;
    const std::uint8_t byte = slots_[read % kCapacity];
    read_.store(read + 1, std::memory_order_release);
    return byte;
  }

  // Consumer side.
  bool Empty() const {
    return read_.load(std::memory_order_relaxed) == write_.load(std::memory_order_acquire);
  }

  // Consumer side. No room is left: the producer stores nothing until the consumer takes some.
  bool Full() const {
    return write_.load(std::memory_order_acquire) - read_.load(std::memory_order_relaxed) ==
           kCapacity;
  }

  // Consumer side. Throws away everything waiting now.
  void Clear() { read_.store(write_.load(std::memory_order_acquire), std::memory_order_release); }

 private:
  // Free-running counters; their difference is the number of waiting bytes. 1024 divides 2^32,
  // so the slot index stays right across the counters' wrap.
  std::atomic<std::uint32_t> write_{0};
  std::atomic<std::uint32_t> read_{0};
  std::array<std::uint8_t, kCapacity> slots_{};
};

}  // namespace brellix
