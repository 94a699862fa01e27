#include "platform/poll_input_wait.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "platform/program_end.h"

namespace brellix {
namespace {

// A bare descriptor as a source: left out once it reports one of `broken`; drained when
// `drain` and it is readable, until a read shows it is no counter.
class DescriptorSource : public WaitSource {
 public:
  DescriptorSource(int fd, short broken, bool drain) : fd_(fd), broken_(broken), drain_(drain) {}

  pollfd WaitEntry() override { return {fd_, POLLIN, 0}; }

  void Waited(short revents) override {
    if (revents & broken_) fd_ = -1;
    if ((revents & POLLIN) && drain_ && fd_ >= 0) {
      std::uint64_t count;
      // An epoll set (the kit's WaitFd) cannot be read: it is not tried again.
      if (read(fd_, &count, sizeof count) < 0 && errno == EINVAL) drain_ = false;
    }
  }

 private:
  int fd_;
  short broken_;
  bool drain_;
};

std::unique_ptr<WaitSource> SourceFor(int fd, short broken, bool drain) {
  if (fd < 0) return nullptr;
  return std::make_unique<DescriptorSource>(fd, broken, drain);
}

}  // namespace

PollInputWait::PollInputWait(int keyboard_fd, int serial_event_fd)
    : own_keyboard_(SourceFor(keyboard_fd, POLLHUP | POLLERR | POLLNVAL, false)),
      own_line_(SourceFor(serial_event_fd, POLLERR | POLLNVAL, true)),
      keyboard_(own_keyboard_.get()),
      line_(own_line_.get()) {}

PollInputWait::PollInputWait(WaitSource* keyboard, WaitSource* line)
    : keyboard_(keyboard), line_(line) {}

PollInputWait::~PollInputWait() = default;

void PollInputWait::WaitForInput() { WaitForInputFor(std::chrono::milliseconds(-1)); }

bool PollInputWait::WaitForInputFor(std::chrono::milliseconds limit) {
  constexpr pollfd kNone = {-1, 0, 0};
  for (;;) {
    pollfd entries[3] = {keyboard_ ? keyboard_->WaitEntry() : kNone,
                         line_ ? line_->WaitEntry() : kNone,
                         {EndSignalFd(), POLLIN, 0}};
    const int timeout =
        limit.count() < 0 ? -1 : static_cast<int>(std::min<long long>(limit.count(), 1 << 30));
    int ready = poll(entries, 3, timeout);
    ThrowIfEndSignal();
    if (ready < 0) {
      if (errno == EINTR) continue;
      return true;  // Nothing to wait on that works; the caller polls its sources again.
    }
    if (keyboard_) keyboard_->Waited(entries[0].revents);
    if (line_) line_->Waited(entries[1].revents);
    return ready > 0;
  }
}

}  // namespace brellix
