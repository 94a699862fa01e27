// What a serial kit has received, for the tests of the caller's line kinds.
//
// ReceivedBy reads bytes from `kit` until `count` have come or five seconds have passed without
// one, waiting on the kit's input event between looks, and returns what it got (fewer bytes on a
// time-out). The wait counts from the last byte: a megabyte read a byte at a time takes longer
// than that on a busy machine under a sanitizer, and is not lost for it.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "door/serial/serial_kit.h"

namespace brellix {

inline std::string ReceivedBy(SerialKit& kit, std::size_t count) {
  std::string got;
  constexpr auto kQuiet = std::chrono::seconds(5);
  auto deadline = std::chrono::steady_clock::now() + kQuiet;
  while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
    if (kit.SerialHasInput() == 0) {
      pollfd entry = {kit.InputEventFd(), POLLIN, 0};
      poll(&entry, 1, 50);
      std::uint64_t drained;
      [[maybe_unused]] ssize_t n = read(kit.InputEventFd(), &drained, sizeof drained);
      continue;
    }
    got.push_back(static_cast<char>(kit.SerialReadByte()));
    deadline = std::chrono::steady_clock::now() + kQuiet;
  }
  return got;
}

}  // namespace brellix
