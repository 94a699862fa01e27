/*
 * Sends what fits on a descriptor, waiting in poll() for room, a wake-up or input, with one
 * deadline for the whole wait.
 */
#include "door/serial/polled_write.h"

#include <poll.h>

#include <cerrno>

namespace brellix {

SerialPort::WriteResult PolledWrite(int fd, std::chrono::milliseconds timeout, int wake_fd,
                                    const std::function<ssize_t()>& send, bool send_first,
                                    int input_fd) {
  using Clock = std::chrono::steady_clock;
  using WriteStatus = SerialPort::WriteStatus;
  // A first send that returns 0 is no failure and leads to the wait; after POLLOUT below, a 0
  // counts as a hang-up.
  if (send_first) {
    const ssize_t n = send();
    if (n > 0) return {WriteStatus::kSent, static_cast<std::size_t>(n)};
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      return {WriteStatus::kHangUp, 0};
    }
  }
  // Counted from here, so a send that goes at once never looks at the clock.
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    // Worked out anew on each pass, so retries share the one timeout; at zero, poll() still looks
    // once.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // poll() skips a negative descriptor and leaves its revents 0, so -1 switches an entry off.
    pollfd fds[3] = {{fd, POLLOUT, 0}, {wake_fd, POLLIN, 0}, {input_fd, POLLIN, 0}};
    const int ready = poll(fds, 3, left.count() > 0 ? static_cast<int>(left.count()) : 0);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return {WriteStatus::kHangUp, 0};
    }
    if (ready == 0) return {WriteStatus::kTimedOut, 0};
    if (fds[1].revents != 0) return {WriteStatus::kWoken, 0};
    if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return {WriteStatus::kHangUp, 0};
    // With no room, hang-up or wake-up, only input_fd can have made poll() return.
    if ((fds[0].revents & POLLOUT) == 0) return {WriteStatus::kInput, 0};
    const ssize_t n = send();
    if (n > 0) return {WriteStatus::kSent, static_cast<std::size_t>(n)};
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
    return {WriteStatus::kHangUp, 0};
  }
}

}  // namespace brellix
