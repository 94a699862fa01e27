// A serial line for tests: records what the door does with the line and what the caller got.
//
// Every SerialSendText call is kept as its own entry, with whether it reached the caller (only
// sends while a port is open do; while closed or in local mode they go nowhere, as on the real
// line). Opens are kept with their arguments; closes are counted. Input is what a test makes
// arrive with Arrive(): it is buffered only while a port is open, read back byte by byte, and
// SerialClearInput throws it away. The line never produces input by itself.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "door/serial/serial_line.h"

namespace brellix::testing {

class FakeSerialLine : public SerialLine {
 public:
  enum class State { kClosed, kLocal, kOpen };

  struct OpenCall {
    std::int16_t port, irq, data_bits, parity;
    std::uint32_t speed;
    std::int16_t flow;
    bool operator==(const OpenCall&) const = default;
  };

  struct Send {
    std::string bytes;
    bool reached_caller;
  };

  void SerialOpen(std::int16_t port, std::int16_t irq, std::int16_t data_bits, std::int16_t parity,
                  std::uint32_t speed, std::int16_t flow) override {
    opens.push_back({port, irq, data_bits, parity, speed, flow});
    state = port == 0 ? State::kLocal : State::kOpen;
  }

  void SerialClose() override {
    ++closes;
    state = State::kClosed;
    input.clear();
  }

  void SerialClearInput() override {
    ++clears;
    input.clear();
  }

  std::int16_t SerialHasInput() override { return input.empty() ? 0 : 1; }

  std::int16_t SerialReadByte() override {
    if (input.empty()) return 0;
    const auto byte = static_cast<unsigned char>(input.front());
    input.pop_front();
    return byte;
  }

  void SerialSendText(std::string_view text) override {
    sends.push_back({std::string(text), state == State::kOpen});
  }

  // The caller's bytes land in the receive buffer as one batch (nothing arrives unless open).
  void Arrive(std::string_view bytes) {
    if (state == State::kOpen) input.insert(input.end(), bytes.begin(), bytes.end());
  }

  // Everything the caller received, in order.
  std::string Received() const {
    std::string all;
    for (const Send& send : sends) {
      if (send.reached_caller) all += send.bytes;
    }
    return all;
  }

  // The sends that reached the caller, one entry per SerialSendText call.
  std::vector<std::string> ReceivedSends() const {
    std::vector<std::string> list;
    for (const Send& send : sends) {
      if (send.reached_caller) list.push_back(send.bytes);
    }
    return list;
  }

  State state = State::kClosed;
  std::vector<OpenCall> opens;
  int closes = 0;
  int clears = 0;
  std::vector<Send> sends;
  std::deque<char> input;
};

}  // namespace brellix::testing
