#include "door/serial/stream_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace brellix {
namespace {

// What a terminal or a pipe always takes once poll() reports room for output.
constexpr std::size_t kBlockingPiece = 256;

bool IsSocket(int fd) {
  struct stat info;
  return fd >= 0 && fstat(fd, &info) == 0 && S_ISSOCK(info.st_mode);
}

}  // namespace

void StreamPort::SetDescriptors(int in_fd, int out_fd) {
  in_fd_ = in_fd;
  out_fd_ = out_fd;
  in_socket_ = IsSocket(in_fd);
  out_socket_ = IsSocket(out_fd);
  const int flags = out_fd >= 0 ? fcntl(out_fd, F_GETFL) : -1;
  out_blocking_ = !out_socket_ && flags >= 0 && (flags & O_NONBLOCK) == 0;
}

int StreamPort::Configure(std::uint32_t /*line_speed*/) { return 0; }

SerialPort::ReadResult StreamPort::Read(std::span<std::uint8_t> buffer, int wake_fd) {
  for (;;) {
    pollfd fds[2] = {{in_fd_, POLLIN, 0}, {wake_fd, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return {ReadStatus::kHangUp, 0};
    }
    if (fds[1].revents != 0) return {ReadStatus::kWoken, 0};
    if (fds[0].revents == 0) continue;
    if ((fds[0].revents & POLLNVAL) != 0) return {ReadStatus::kHangUp, 0};
    // POLLHUP or POLLERR also end up here: the read tells whether bytes are still there.
    const ssize_t n = in_socket_ ? recv(in_fd_, buffer.data(), buffer.size(), MSG_DONTWAIT)
                                 : read(in_fd_, buffer.data(), buffer.size());
    if (n > 0) {
      const std::size_t kept = filter_.Filter(buffer.first(static_cast<std::size_t>(n)));
      if (kept > 0) return {ReadStatus::kData, kept};
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
    return {ReadStatus::kHangUp, 0};
  }
}

SerialPort::WriteResult StreamPort::WriteSome(std::string_view bytes,
                                              std::chrono::milliseconds timeout, int wake_fd) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + timeout;
  if (out_blocking_) bytes = bytes.substr(0, kBlockingPiece);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd fds[2] = {{out_fd_, POLLOUT, 0}, {wake_fd, POLLIN, 0}};
    const int ready = poll(fds, 2, left.count() > 0 ? static_cast<int>(left.count()) : 0);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return {WriteStatus::kHangUp, 0};
    }
    if (ready == 0) return {WriteStatus::kTimedOut, 0};
    if (fds[1].revents != 0) return {WriteStatus::kWoken, 0};
    if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return {WriteStatus::kHangUp, 0};
    const ssize_t n = out_socket_
                          ? send(out_fd_, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL)
                          : write(out_fd_, bytes.data(), bytes.size());
    if (n > 0) return {WriteStatus::kSent, static_cast<std::size_t>(n)};
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
    return {WriteStatus::kHangUp, 0};
  }
}

}  // namespace brellix
