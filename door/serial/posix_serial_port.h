// PosixSerialPort: a SerialPort over a Linux tty (a UART, a USB serial adapter or the slave side
// of a pseudo-terminal).
//
// The device is opened non-blocking (open never waits for carrier), without becoming the
// controlling terminal, close-on-exec. Its settings are saved at Open() and put back by Close()
// after the output has drained, with HUPCL cleared so that closing never hangs up the caller;
// DTR and RTS are left raised. Carrier is DCD read with TIOCMGET where the device has modem lines:
// at the first CarrierUp() after Configure(), then at most once a second, since Configure()
// clears CLOCAL and the kernel hangs the line up when DCD drops (which the reads and writes see
// as kHangUp).
// A pseudo-terminal has none: there the carrier is up until the other side hangs up, which shows
// as POLLHUP, a read giving 0 or EIO, or a write giving EIO; Read() and WriteSome() report it as
// kHangUp. The object never ends the program and never prints.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "door/serial/serial_port.h"
#include "door/serial/tty_settings.h"

namespace brellix {

class PosixSerialPort : public SerialPort {
 public:
  PosixSerialPort() = default;
  PosixSerialPort(const PosixSerialPort&) = delete;
  PosixSerialPort& operator=(const PosixSerialPort&) = delete;
  ~PosixSerialPort() override;

  int Open(const std::string& path) override;
  int Configure(std::uint32_t line_speed) override;
  void Close() override;
  ReadResult Read(std::span<std::uint8_t> buffer, int wake_fd) override;
  WriteResult WriteSome(std::string_view bytes, std::chrono::milliseconds timeout,
                        int wake_fd) override;
  bool CarrierUp() override;
  int InputDescriptor() const override { return fd_; }
  void DiscardWaiting() override;
  ReadResult ReadWaiting(std::span<std::uint8_t> buffer) override;

 private:
  // Read() waiting up to `timeout_ms` (-1: for ever); kWoken when it gives up.
  ReadResult Receive(std::span<std::uint8_t> buffer, int wake_fd, int timeout_ms);

  static constexpr std::chrono::seconds kCarrierReread{1};

  int fd_ = -1;
  bool has_modem_lines_ = false;
  // DCD as last read, whether it was read since Configure(), and when it is read again.
  bool carrier_ = true;
  bool carrier_read_ = false;
  std::chrono::steady_clock::time_point next_carrier_read_;
  TtySettings saved_;
};

}  // namespace brellix
