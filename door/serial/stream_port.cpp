#include "door/serial/stream_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <utility>

#include "door/serial/polled_write.h"

namespace brellix {
namespace {

// What a terminal or a pipe always takes once poll() reports room for output.
constexpr std::size_t kBlockingPiece = 256;
// How much of the door's text one telnet piece holds before its 255s are doubled.
constexpr std::size_t kTelnetPiece = 4096;
// The most one DiscardWaiting throws away, so a caller who never stops sending cannot hold the
// receive thread in it.
constexpr std::size_t kMostDiscarded = 1 << 20;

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
  const int in_flags = in_fd >= 0 ? fcntl(in_fd, F_GETFL) : -1;
  in_never_blocks_ = in_socket_ || (in_flags >= 0 && (in_flags & O_NONBLOCK) != 0);
  const int flags = out_fd >= 0 ? fcntl(out_fd, F_GETFL) : -1;
  out_blocking_ = !out_socket_ && flags >= 0 && (flags & O_NONBLOCK) == 0;
}

int StreamPort::Configure(std::uint32_t /*line_speed*/) { return 0; }

void StreamPort::KeepAnswers() {
  std::string answers = filter_.TakeAnswers();
  if (answers.empty()) return;
  std::lock_guard lock(answers_mutex_);
  answers_ += answers;
  answers_waiting_.store(true, std::memory_order_release);
}

SerialPort::ReadResult StreamPort::Read(std::span<std::uint8_t> buffer, int wake_fd) {
  return Receive(buffer, wake_fd, -1);
}

SerialPort::ReadResult StreamPort::ReadWaiting(std::span<std::uint8_t> buffer) {
  if (!in_never_blocks_) return Receive(buffer, -1, 0);
  // The read itself finds what is there, EAGAIN when nothing is, and what a hang-up gives when
  // the caller has gone, without a poll first.
  for (;;) {
    if (const auto result = TakeRead(buffer)) {
      if (result->status != ReadStatus::kWoken) return *result;
      continue;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return {ReadStatus::kWoken, 0};
    return {ReadStatus::kHangUp, 0};
  }
}

SerialPort::ReadResult StreamPort::Receive(std::span<std::uint8_t> buffer, int wake_fd,
                                           int timeout_ms) {
  for (;;) {
    pollfd fds[2] = {{in_fd_, POLLIN, 0}, {wake_fd, POLLIN, 0}};
    const int ready = poll(fds, 2, timeout_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return {ReadStatus::kHangUp, 0};
    }
    if (ready == 0) return {ReadStatus::kWoken, 0};
    if (fds[1].revents != 0) return {ReadStatus::kWoken, 0};
    if (fds[0].revents == 0) continue;
    if ((fds[0].revents & POLLNVAL) != 0) return {ReadStatus::kHangUp, 0};
    // POLLHUP or POLLERR also end up here: the read tells whether bytes are still there.
    if (const auto result = TakeRead(buffer)) {
      if (result->status != ReadStatus::kWoken) return *result;
      continue;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
    return {ReadStatus::kHangUp, 0};
  }
}

std::optional<SerialPort::ReadResult> StreamPort::TakeRead(std::span<std::uint8_t> buffer) {
  const ssize_t n = in_socket_ ? recv(in_fd_, buffer.data(), buffer.size(), MSG_DONTWAIT)
                               : read(in_fd_, buffer.data(), buffer.size());
  if (n == 0) return ReadResult{ReadStatus::kHangUp, 0};
  if (n < 0) return std::nullopt;
  heard_.store(true, std::memory_order_relaxed);
  const std::size_t kept = filter_.Filter(buffer.first(static_cast<std::size_t>(n)));
  KeepAnswers();
  if (kept > 0) return ReadResult{ReadStatus::kData, kept};
  std::lock_guard lock(answers_mutex_);
  if (!answers_.empty()) return ReadResult{ReadStatus::kAnswers, 0};
  return ReadResult{ReadStatus::kWoken, 0};
}

SerialPort::ReadStatus StreamPort::WaitForHangUp(int wake_fd) {
  for (;;) {
    // Asking for no input at all still reports a hang-up; a socket's peer that has shut down
    // its side shows as POLLRDHUP.
    pollfd fds[2] = {{in_fd_, static_cast<short>(in_socket_ ? POLLRDHUP : 0), 0},
                     {wake_fd, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return ReadStatus::kHangUp;
    }
    if (fds[1].revents != 0) return ReadStatus::kWoken;
    if (fds[0].revents != 0) return ReadStatus::kHangUp;
  }
}

void StreamPort::DiscardWaiting() {
  std::array<std::uint8_t, 4096> buffer;
  for (std::size_t thrown = 0; thrown < kMostDiscarded; thrown += buffer.size()) {
    pollfd fd = {in_fd_, POLLIN, 0};
    if (poll(&fd, 1, 0) <= 0 || (fd.revents & POLLIN) == 0) return;
    const ssize_t n = in_socket_ ? recv(in_fd_, buffer.data(), buffer.size(), MSG_DONTWAIT)
                                 : read(in_fd_, buffer.data(), buffer.size());
    // A hang-up is left for the next Read to report.
    if (n <= 0) return;
    heard_.store(true, std::memory_order_relaxed);
    // Thrown-away bytes still go through the filter: a telnet command among them is answered,
    // and one cut off at the end goes on in the next read.
    filter_.Filter(std::span(buffer.data(), static_cast<std::size_t>(n)));
    KeepAnswers();
  }
}

void StreamPort::SendOffer(std::chrono::milliseconds timeout) {
  out_ += filter_.Offer();
  Flush(timeout, -1);
}

void StreamPort::SendAnswers(std::chrono::milliseconds timeout, int wake_fd) {
  // Nearly always nothing is owed: that is seen without the lock.
  if (!answers_waiting_.load(std::memory_order_acquire)) return;
  {
    std::lock_guard lock(answers_mutex_);
    answers_waiting_.store(false, std::memory_order_relaxed);
    if (answers_.empty()) return;
    out_ += std::exchange(answers_, {});
  }
  // Inside a piece of the door's text the answers wait for the piece to end (WriteSome sends
  // them); otherwise they go now. A failure here is seen by the reader or the next send.
  if (piece_ == 0) Flush(timeout, wake_fd);
}

SerialPort::WriteResult StreamPort::WriteRaw(std::string_view bytes,
                                             std::chrono::milliseconds timeout, int wake_fd) {
  if (out_blocking_) bytes = bytes.substr(0, kBlockingPiece);
  // Only a descriptor that never blocks is written before the wait for room.
  return PolledWrite(
      out_fd_, timeout, wake_fd,
      [&]() -> ssize_t {
        return out_socket_ ? send(out_fd_, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL)
                           : write(out_fd_, bytes.data(), bytes.size());
      },
      !out_blocking_, input_watched_);
}

SerialPort::WriteResult StreamPort::WriteSomeOrInput(std::string_view bytes,
                                                     std::chrono::milliseconds timeout,
                                                     int wake_fd) {
  input_watched_ = in_fd_;
  const WriteResult result = WriteSome(bytes, timeout, wake_fd);
  input_watched_ = -1;
  return result;
}

SerialPort::WriteResult StreamPort::Flush(std::chrono::milliseconds timeout, int wake_fd) {
  while (!out_.empty()) {
    const WriteResult result = WriteRaw(out_, timeout, wake_fd);
    if (result.status != WriteStatus::kSent) return result;
    out_.erase(0, result.count);
  }
  return {WriteStatus::kSent, 0};
}

SerialPort::WriteResult StreamPort::WriteSome(std::string_view bytes,
                                              std::chrono::milliseconds timeout, int wake_fd) {
  if (!telnet_ && out_.empty()) return WriteRaw(bytes, timeout, wake_fd);
  if (piece_ == 0) {
    // A new piece of the door's text; one still in out_ is the same text, retried after a wake.
    piece_ = std::min(bytes.size(), kTelnetPiece);
    for (const char c : bytes.substr(0, piece_)) {
      out_ += c;
      if (telnet_ && static_cast<unsigned char>(c) == 255) out_ += c;
    }
  }
  const WriteResult result = Flush(timeout, wake_fd);
  if (result.status != WriteStatus::kSent) return result;
  return {WriteStatus::kSent, std::exchange(piece_, 0)};
}

}  // namespace brellix
