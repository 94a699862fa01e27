// The serial communications kit as the door calls it: six operations, one line, one caller.
//
// The line starts closed. While closed or in local mode (SerialOpen with port 0) sends go
// nowhere, SerialHasInput gives 0 and SerialReadByte gives 0. SerialOpen with port 1-4 opens the
// line 8N1 at the speed (divisor 115200 / speed, truncated), raises DTR and RTS and starts
// filling the 1024-byte receive ring; an open on an open line applies its arguments again and
// keeps both the ring and the state saved at the first open. SerialClose puts the port back as
// it was before the first open without hanging up. Carrier loss: SerialHasInput calls the
// carrier-loss hook and gives 0; SerialSendText stops, calls the hook and drops the rest.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace brellix {

class SerialLine {
 public:
  virtual ~SerialLine() = default;

  virtual void SerialOpen(std::int16_t port, std::int16_t irq, std::int16_t data_bits,
                          std::int16_t parity, std::uint32_t speed, std::int16_t flow) = 0;
  virtual void SerialClose() = 0;
  virtual void SerialClearInput() = 0;
  // 1 when a byte waits, else 0.
  virtual std::int16_t SerialHasInput() = 0;
  // The oldest waiting byte (0-255), removed from the ring; 0 when none waits.
  virtual std::int16_t SerialReadByte() = 0;
  // Sends every byte of `text`, NUL included, in order; returns after the last byte.
  virtual void SerialSendText(std::string_view text) = 0;

  // What the line input takes from the line in one pass, when SerialHasInput said something
  // waits: here every byte waiting, bytes that arrive meanwhile included, as a UART's buffer is
  // drained. A line whose input comes in packets gives one key instead. May be "" when what
  // waits is only the start of a key.
  virtual std::string SerialReadChunk() {
    std::string chunk;
    while (SerialHasInput() != 0) chunk.push_back(static_cast<char>(SerialReadByte()));
    return chunk;
  }
};

}  // namespace brellix
