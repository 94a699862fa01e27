#include "platform/poll_input_wait.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "platform/program_end.h"

namespace brellix {
namespace {

constexpr short kBroken = POLLHUP | POLLERR | POLLNVAL;

}  // namespace

PollInputWait::PollInputWait(int keyboard_fd, int serial_event_fd)
    : keyboard_fd_(keyboard_fd), serial_event_fd_(serial_event_fd) {}

void PollInputWait::WaitForInput() { WaitForInputFor(std::chrono::milliseconds(-1)); }

bool PollInputWait::WaitForInputFor(std::chrono::milliseconds limit) {
  for (;;) {
    pollfd entries[3] = {
        {keyboard_fd_, POLLIN, 0}, {serial_event_fd_, POLLIN, 0}, {EndSignalFd(), POLLIN, 0}};
    const int timeout =
        limit.count() < 0 ? -1 : static_cast<int>(std::min<long long>(limit.count(), 1 << 30));
    int ready = poll(entries, 3, timeout);
    ThrowIfEndSignal();
    if (ready < 0) {
      if (errno == EINTR) continue;
      return true;  // Nothing to wait on that works; the caller polls its sources again.
    }
    if (ready == 0) return false;
    if (entries[0].revents & kBroken) keyboard_fd_ = -1;
    if (entries[1].revents & (POLLERR | POLLNVAL)) serial_event_fd_ = -1;
    if ((entries[1].revents & POLLIN) && drain_serial_event_) {
      std::uint64_t count;
      // An epoll set (the kit's WaitFd) cannot be read: it is not tried again.
      if (read(serial_event_fd_, &count, sizeof count) < 0 && errno == EINVAL) {
        drain_serial_event_ = false;
      }
    }
    return true;
  }
}

}  // namespace brellix
