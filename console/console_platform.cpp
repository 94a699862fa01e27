#include "console/console_platform.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "platform/program_end.h"

namespace brellix {
namespace {

// False when `fd` cannot be read at all (EINVAL: not a counter).
bool Drain(int fd) {
  std::uint64_t count;
  return !(read(fd, &count, sizeof count) < 0 && errno == EINVAL);
}

}  // namespace

void ConsoleInputWait::WaitForInput() { WaitForInputFor(std::chrono::milliseconds(-1)); }

bool ConsoleInputWait::WaitForInputFor(std::chrono::milliseconds limit) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + limit;
  for (;;) {
    pollfd entries[3] = {{key_event_fd_, POLLIN, 0},
                         line_ ? line_->WaitEntry() : pollfd{line_event_fd_, POLLIN, 0},
                         {EndSignalFd(), POLLIN, 0}};
    auto left = limit;
    if (limit.count() >= 0) {
      left = std::max(std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()),
                      std::chrono::milliseconds(0));
    }
    const int timeout =
        left.count() < 0 ? -1 : static_cast<int>(std::min<long long>(left.count(), 1 << 30));
    // While no thread serves the console, this wait does, and may wake for the console alone.
    const bool serving = serve_ != nullptr && !serve_->Serving();
    int ready = serving ? serve_->PollServing(entries, timeout) : poll(entries, 3, timeout);
    ThrowIfEndSignal();
    if (ready < 0) {
      if (errno == EINTR) continue;
      return true;  // Nothing to wait on that works; the caller polls its sources again.
    }
    if (line_) line_->Waited(entries[1].revents);
    if (ready == 0) {
      if (!serving || (limit.count() >= 0 && Clock::now() >= deadline)) return false;
      continue;
    }
    for (int i = 0; i < (line_ ? 1 : 2); ++i) {
      int& fd = i == 0 ? key_event_fd_ : line_event_fd_;
      if (entries[i].revents & (POLLERR | POLLNVAL)) fd = -1;
      // While this wait serves, the key event is the service's word, with nothing to drain.
      if ((entries[i].revents & POLLIN) && (i == 0 ? !serving : drain_line_event_)) {
        // An epoll set (the kit's WaitFd) cannot be read: it is not tried again.
        if (!Drain(fd) && i == 1) drain_line_event_ = false;
      }
    }
    return true;
  }
}

}  // namespace brellix
