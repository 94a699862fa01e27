// One serial device as the serial kit drives it: the narrow seam between the kit's logic and the
// operating system, so the kit can be tested over a fake port.
//
// Open() opens the device and saves its settings; Close() puts those settings back (after what
// was sent has gone out, and never dropping DTR, so closing does not hang up the caller) and
// closes the device. Configure() sets raw 8N1 at a line speed in bits per second and raises DTR
// and RTS; it may be called again on an open port. Read() waits until bytes arrive, the line
// is hung up, or `wake_fd` becomes readable (it never reads that descriptor). WriteSome() waits
// up to `timeout` for room and sends what fits of the (non-empty) `bytes`, or gives kWoken when
// `wake_fd` (may be -1: none) becomes readable first. CarrierUp() reports DCD where the device has
// modem lines and otherwise true; a hang-up shows through Read() and WriteSome().
//
// The caller's lines add three calls, which the serial device leaves as they are by default:
// WaitForHangUp() waits without reading (the kit's ring is full and the kernel holds the rest)
// until the line hangs up or `wake_fd` becomes readable; DiscardWaiting() reads and throws away
// what the device holds at this moment, without waiting; and a port whose protocol owes the peer
// answers (telnet's option replies) reports kAnswers from Read() when a read held nothing else,
// and sends them with SendAnswers(), on the door's thread, between the door's own writes.
//
// While the door waits for the caller's keys the kit may read on the door's own thread instead
// (see SerialKit::SerialAwaitKeys): InputDescriptor() is the descriptor to poll for the line's
// input and hang-up (-1 by default: the port has none, and the receive thread always reads), and
// ReadWaiting() reads what the line holds now without waiting, giving what Read() gives, or
// kWoken when nothing is there.
//
// WriteSomeOrInput() is WriteSome() that, while it waits for room, also gives kInput as soon as
// the line has input to read or hangs up (the caller's lines: the door reads while it waits to
// send, so a peer that writes before it reads is never blocked by the door); by default it is
// WriteSome(). Only the thread that reads the line may call it.
//
// HeardFromPeer() tells, from any thread, whether anything at all has been read from the line
// since the port was made (a byte, a telnet answer, bytes thrown away): false by default.
//
// Read() and WaitForHangUp() run on the kit's receive thread while the other calls run on the
// door's thread; a port must allow that. DiscardWaiting() runs on the door's thread only while
// the receive thread reads nothing (it waits for room, is parked or has not started), so the two
// never read at once;
// ReadWaiting() runs on the door's thread only while the receive thread is parked, likewise. Open()
// and Configure() return 0 or an errno value.
#pragma once

#include <poll.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace brellix {

class SerialPort {
 public:
  enum class ReadStatus { kData, kHangUp, kWoken, kAnswers };
  struct ReadResult {
    ReadStatus status;
    std::size_t count;  // bytes stored, for kData (at least one)
  };

  enum class WriteStatus { kSent, kHangUp, kTimedOut, kWoken, kInput };
  struct WriteResult {
    WriteStatus status;
    std::size_t count;  // bytes sent, for kSent (at least one)
  };

  virtual ~SerialPort() = default;

  virtual int Open(const std::string& path) = 0;
  virtual int Configure(std::uint32_t line_speed) = 0;
  virtual void Close() = 0;
  virtual ReadResult Read(std::span<std::uint8_t> buffer, int wake_fd) = 0;
  virtual WriteResult WriteSome(std::string_view bytes, std::chrono::milliseconds timeout,
                                int wake_fd) = 0;
  virtual bool CarrierUp() = 0;

  virtual ReadStatus WaitForHangUp(int wake_fd) {
    pollfd wake = {wake_fd, POLLIN, 0};
    while (poll(&wake, 1, -1) < 0 && errno == EINTR) {
    }
    return ReadStatus::kWoken;
  }
  virtual void DiscardWaiting() {}
  virtual int InputDescriptor() const { return -1; }
  virtual ReadResult ReadWaiting(std::span<std::uint8_t> /*buffer*/) {
    return {ReadStatus::kWoken, 0};
  }
  virtual void SendAnswers(std::chrono::milliseconds /*timeout*/, int /*wake_fd*/) {}
  virtual bool HeardFromPeer() const { return false; }
  virtual WriteResult WriteSomeOrInput(std::string_view bytes, std::chrono::milliseconds timeout,
                                       int wake_fd) {
    return WriteSome(bytes, timeout, wake_fd);
  }
};

}  // namespace brellix
