// StreamPort: what the caller's line over plain descriptors (standard I/O, a socket) shares.
//
// A stream has no speed and no modem lines: Configure() accepts any speed and changes nothing,
// CarrierUp() is always true, and the caller's hang-up shows through Read() and WriteSome() as
// kHangUp (a read giving 0, EOF, EIO, a reset connection; a write giving EPIPE or EIO). Reads
// and writes never block the door beyond what the SerialPort contract allows: each waits in
// poll() with the kit's wake descriptor, and sockets are read and written with recv() and
// send() without waiting and without SIGPIPE. What Read() hands out has been through the
// stream's TelnetFilter; a read that the filter empties entirely is not reported, the wait goes
// on. Open() and Close() belong to the kind of stream; the descriptors are set by it.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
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

 protected:
  explicit StreamPort(TelnetFilter::Mode mode) : filter_(mode) {}

  // Where the caller's bytes come from and go to, and whether each is a socket. A descriptor
  // without O_NONBLOCK is written in small pieces, each only after poll() said there is room.
  void SetDescriptors(int in_fd, int out_fd);

 private:
  int in_fd_ = -1;
  int out_fd_ = -1;
  bool in_socket_ = false;
  bool out_socket_ = false;
  bool out_blocking_ = false;
  TelnetFilter filter_;
};

}  // namespace brellix
