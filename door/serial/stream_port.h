// StreamPort: what the caller's line over plain descriptors (standard I/O, a socket) shares.
//
// A stream has no speed and no modem lines: Configure() accepts any speed and changes nothing,
// CarrierUp() is always true, and the caller's hang-up shows through Read(), WaitForHangUp()
// and WriteSome() as kHangUp (a read giving 0, EOF, EIO, a reset connection; a write giving
// EPIPE or EIO; poll's POLLHUP or, on a socket, the peer's shutdown). Reads and writes never
// block the door beyond what the SerialPort contract allows: each waits in poll() with the kit's
// wake descriptor, and sockets are read and written with recv() and send() without waiting and
// without SIGPIPE. What Read() hands out has been through the stream's TelnetFilter; a read that
// the filter empties entirely is not reported (the wait goes on) unless it left answers for the
// client, which gives kAnswers. ReadWaiting() on a descriptor that never blocks (a socket, or
// one open O_NONBLOCK) is the read alone, without a poll before it. On a telnet stream every byte
// 255 the door sends goes out doubled (IAC IAC), and counts as one byte sent; the answers go out
// between whole pieces of the door's text, never inside a doubled pair. Open() and Close() belong
// to the kind of stream; the descriptors are set by it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "door/serial/serial_port.h"
#include "door/serial/telnet_filter.h"

namespace brellix {

class StreamPort : public SerialPort {
 public:
  int Configure(std::uint32_t line_speed) override;
  ReadResult Read(std::span<std::uint8_t> buffer, int wake_fd) override;
  WriteResult WriteSome(std::string_view bytes, std::chrono::milliseconds timeout,
                        int wake_fd) override;
  bool CarrierUp() override { return true; }
  ReadStatus WaitForHangUp(int wake_fd) override;
  void DiscardWaiting() override;
  void SendAnswers(std::chrono::milliseconds timeout, int wake_fd) override;
  int InputDescriptor() const override { return in_fd_; }
  ReadResult ReadWaiting(std::span<std::uint8_t> buffer) override;
  bool HeardFromPeer() const override { return heard_.load(std::memory_order_relaxed); }
  WriteResult WriteSomeOrInput(std::string_view bytes, std::chrono::milliseconds timeout,
                               int wake_fd) override;

 protected:
  explicit StreamPort(TelnetFilter::Mode mode)
      : filter_(mode), telnet_(mode == TelnetFilter::Mode::kTelnet) {}

  // Where the caller's bytes come from and go to, and whether each is a socket. A descriptor
  // without O_NONBLOCK is written in small pieces, each only after poll() said there is room.
  void SetDescriptors(int in_fd, int out_fd);

  // Sends the filter's opening requests (telnet's WILL ECHO, WILL SGA); nothing without telnet.
  void SendOffer(std::chrono::milliseconds timeout);

 private:
  // Read() waiting up to `timeout_ms` (-1: for ever); kWoken when it gives up.
  ReadResult Receive(std::span<std::uint8_t> buffer, int wake_fd, int timeout_ms);
  // One read through the filter: kData, kAnswers, kHangUp (end of input), kWoken when the filter
  // kept nothing and left no answers (read again); nothing when the read failed (errno says why).
  std::optional<ReadResult> TakeRead(std::span<std::uint8_t> buffer);
  // Keeps the filter's answers for the door's thread (the filter runs on the receive thread).
  void KeepAnswers();
  // Writes out_ until it is empty, or gives why it could not.
  WriteResult Flush(std::chrono::milliseconds timeout, int wake_fd);
  WriteResult WriteRaw(std::string_view bytes, std::chrono::milliseconds timeout, int wake_fd);

  int in_fd_ = -1;
  int out_fd_ = -1;
  bool in_socket_ = false;
  bool in_never_blocks_ = false;  // a socket (read without waiting) or O_NONBLOCK
  bool out_socket_ = false;
  bool out_blocking_ = false;
  TelnetFilter filter_;
  bool telnet_;
  std::atomic<bool> heard_{false};
  std::mutex answers_mutex_;
  std::string answers_;  // guarded by answers_mutex_
  // Set with answers_ (under the mutex) when answers are added: SendAnswers looks at it first.
  std::atomic<bool> answers_waiting_{false};
  // The door's thread: bytes on their way out (a doubled piece of text, answers), and how many
  // of the door's bytes the piece among them stands for.
  std::string out_;
  std::size_t piece_ = 0;
  // What a wait for room also watches for input (WriteSomeOrInput), -1 for nothing.
  int input_watched_ = -1;
};

}  // namespace brellix
