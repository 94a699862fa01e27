#include "platform/poll_input_wait.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/program_end.h"

namespace brellix {
namespace {

constexpr short kBroken = POLLHUP | POLLERR | POLLNVAL;

}  // namespace

PollInputWait::PollInputWait(int keyboard_fd, int serial_event_fd)
    : keyboard_fd_(keyboard_fd), serial_event_fd_(serial_event_fd) {}

void PollInputWait::WaitForInput() {
  for (;;) {
    pollfd entries[3] = {
        {keyboard_fd_, POLLIN, 0}, {serial_event_fd_, POLLIN, 0}, {EndSignalFd(), POLLIN, 0}};
    int ready = poll(entries, 3, -1);
    ThrowIfEndSignal();
    if (ready < 0) {
      if (errno == EINTR) continue;
      return;  // Nothing to wait on that works; the caller polls its sources again.
    }
    if (entries[0].revents & kBroken) keyboard_fd_ = -1;
    if (entries[1].revents & (POLLERR | POLLNVAL)) serial_event_fd_ = -1;
    if (entries[1].revents & POLLIN) {
      std::uint64_t count;
      [[maybe_unused]] ssize_t drained = read(serial_event_fd_, &count, sizeof count);
    }
    return;
  }
}

}  // namespace brellix
