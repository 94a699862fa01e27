#include "door/serial/posix_serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "door/serial/polled_write.h"

namespace brellix {
namespace {

int ModemLines(int fd, int& lines) { return ioctl(fd, TIOCMGET, &lines) == 0 ? 0 : errno; }

}  // namespace

PosixSerialPort::~PosixSerialPort() { Close(); }

int PosixSerialPort::Open(const std::string& path) {
  Close();
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno;
  if (!isatty(fd)) {
    close(fd);
    return ENOTTY;
  }
  if (int error = SaveTtySettings(fd, saved_)) {
    close(fd);
    return error;
  }
  int lines = 0;
  const int error = ModemLines(fd, lines);
  // ENOTTY or EINVAL: a tty without modem lines, such as a pseudo-terminal.
  has_modem_lines_ = error == 0;
  carrier_ = true;
  carrier_read_ = false;
  fd_ = fd;
  return 0;
}

int PosixSerialPort::Configure(std::uint32_t line_speed) {
  if (fd_ < 0) return EBADF;
  if (int error = SetRawLine(fd_, line_speed)) return error;
  carrier_read_ = false;
  if (has_modem_lines_) {
    const int raise = TIOCM_DTR | TIOCM_RTS;
    if (ioctl(fd_, TIOCMBIS, &raise) != 0) return errno;
  }
  return 0;
}

void PosixSerialPort::Close() {
  if (fd_ < 0) return;
  // A line that is already hung up cannot take its settings back; there is nothing left to keep.
  RestoreTtySettings(fd_, saved_);
  close(fd_);
  fd_ = -1;
}

SerialPort::ReadResult PosixSerialPort::Read(std::span<std::uint8_t> buffer, int wake_fd) {
  return Receive(buffer, wake_fd, -1);
}

void PosixSerialPort::DiscardWaiting() {
  // At most 1 MB, so a caller who never stops sending cannot hold the door here; a hang-up is
  // left for the next read to report.
  std::array<std::uint8_t, 4096> buffer;
  for (std::size_t thrown = 0; thrown < (1u << 20); thrown += buffer.size()) {
    if (ReadWaiting(buffer).status != ReadStatus::kData) return;
  }
}

SerialPort::ReadResult PosixSerialPort::ReadWaiting(std::span<std::uint8_t> buffer) {
  // The device is open non-blocking: the read itself finds what is there, EAGAIN when nothing
  // is, and what a hang-up gives (0 or an error) when the line is gone, without a poll first.
  for (;;) {
    const ssize_t n = read(fd_, buffer.data(), buffer.size());
    if (n > 0) return {ReadStatus::kData, static_cast<std::size_t>(n)};
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return {ReadStatus::kWoken, 0};
    return {ReadStatus::kHangUp, 0};
  }
}

SerialPort::ReadResult PosixSerialPort::Receive(std::span<std::uint8_t> buffer, int wake_fd,
                                                int timeout_ms) {
  for (;;) {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_fd, POLLIN, 0}};
    const int ready = poll(fds, 2, timeout_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return {ReadStatus::kHangUp, 0};
    }
    if (ready == 0) return {ReadStatus::kWoken, 0};
    if (fds[1].revents != 0) return {ReadStatus::kWoken, 0};
    if (fds[0].revents == 0) continue;
    // POLLHUP or POLLERR also end up here: the read tells whether bytes are still there.
    const ssize_t n = read(fd_, buffer.data(), buffer.size());
    if (n > 0) return {ReadStatus::kData, static_cast<std::size_t>(n)};
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    return {ReadStatus::kHangUp, 0};
  }
}

SerialPort::WriteResult PosixSerialPort::WriteSome(std::string_view bytes,
                                                   std::chrono::milliseconds timeout, int wake_fd) {
  // The device is open non-blocking: a write with room goes at once.
  return PolledWrite(
      fd_, timeout, wake_fd, [&]() -> ssize_t { return write(fd_, bytes.data(), bytes.size()); },
      true);
}

bool PosixSerialPort::CarrierUp() {
  if (fd_ < 0 || !has_modem_lines_) return true;
  // With CLOCAL cleared (Configure) the kernel hangs the tty up when DCD drops, which the reads
  // and writes see; DCD itself is read at the first look after Configure (a carrier that was
  // never there gives no such event) and then once a second, for a device that reports no DCD
  // changes.
  const auto now = std::chrono::steady_clock::now();
  if (carrier_read_ && now < next_carrier_read_) return carrier_;
  carrier_read_ = true;
  next_carrier_read_ = now + kCarrierReread;
  int lines = 0;
  // A failure here means the tty has been hung up under us.
  carrier_ = ModemLines(fd_, lines) == 0 && (lines & TIOCM_CD) != 0;
  return carrier_;
}

}  // namespace brellix
