/*
 * Answers a poll() call from an epoll set kept between waits. Each wait first merges the entries
 * into one wanted record per descriptor, then issues epoll_ctl calls only where that differs from
 * what is registered. Readiness then comes from epoll_wait and is spread back over the entries.
 * When syncing fails, the same wait goes to poll() instead.
 */
#include "platform/poll_set.h"

#include <sys/epoll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace brellix {
namespace {

// What a descriptor reports whatever was asked for, as poll() does.
constexpr short kAlways = POLLHUP | POLLERR;

}  // namespace

PollSet::~PollSet() {
  if (epoll_fd_ >= 0) close(epoll_fd_);
}

void PollSet::Forget() {
  if (epoll_fd_ >= 0) close(epoll_fd_);
  epoll_fd_ = -1;
  registered_.clear();
}

bool PollSet::Sync(const pollfd* entries, std::size_t count) {
  wanted_.clear();
  for (std::size_t i = 0; i < count; ++i) {
    if (entries[i].fd < 0) continue;
    bool merged = false;
    for (Registered& one : wanted_) {
      if (one.fd != entries[i].fd) continue;
      one.events = static_cast<short>(one.events | entries[i].events);
      merged = true;
    }
    if (!merged) wanted_.push_back({entries[i].fd, entries[i].events});
  }
  if (epoll_fd_ < 0) {
    epoll_fd_ = epoll_create1(EPOLL_CLOEXEC);
    if (epoll_fd_ < 0) {
      plain_ = true;
      return false;
    }
  }
  for (const Registered& old : registered_) {
    bool kept = false;
    for (const Registered& one : wanted_) kept = kept || one.fd == old.fd;
    // A descriptor closed meanwhile has left the set by itself.
    if (!kept) epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, old.fd, nullptr);
  }
  for (const Registered& one : wanted_) {
    const Registered* old = nullptr;
    for (const Registered& r : registered_) {
      if (r.fd == one.fd) old = &r;
    }
    if (old != nullptr && old->events == one.events) continue;
    epoll_event event{};
    // Going through unsigned short keeps a negative short from sign-extending into the high bits,
    // where epoll keeps flags such as EPOLLET.
    event.events = static_cast<std::uint32_t>(static_cast<unsigned short>(one.events));
    event.data.fd = one.fd;
    int done = epoll_ctl(epoll_fd_, old != nullptr ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, one.fd, &event);
    // The kernel's set can differ from registered_ when a number was closed and reopened, so the
    // opposite operation is tried once.
    if (done != 0 && (errno == ENOENT || errno == EEXIST)) {
      done = epoll_ctl(epoll_fd_, errno == ENOENT ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, one.fd, &event);
    }
    if (done != 0) {
      // A descriptor epoll cannot watch (a regular file: EPERM) makes every wait a plain poll;
      // one that is not open (EBADF) is poll()'s to report, in this wait.
      if (errno != EBADF) plain_ = true;
      Forget();
      return false;
    }
  }
  registered_ = wanted_;
  return true;
}

int PollSet::Poll(pollfd* entries, std::size_t count, int timeout_ms) {
  if (plain_ || !Sync(entries, count)) return poll(entries, count, timeout_ms);
  for (std::size_t i = 0; i < count; ++i) entries[i].revents = 0;
  // epoll_wait rejects a maximum of zero events, so poll() with no entries does the waiting.
  if (registered_.empty()) return poll(nullptr, 0, timeout_ms);
  got_.resize(registered_.size());
  epoll_event* got = got_.data();
  const int ready = epoll_wait(epoll_fd_, got, static_cast<int>(got_.size()), timeout_ms);
  if (ready < 0) return -1;
  for (int k = 0; k < ready; ++k) {
    for (std::size_t i = 0; i < count; ++i) {
      if (entries[i].fd != got[k].data.fd) continue;
      // The set holds the union of duplicate entries' events, so each entry is masked by its own:
      // with POLLOUT ready, an entry asking for POLLIN gets 0.
      entries[i].revents = static_cast<short>(
          got[k].events & static_cast<unsigned short>(entries[i].events | kAlways));
    }
  }
  int answered = 0;
  // Counts entries, not descriptors: one ready descriptor given twice can add 2.
  for (std::size_t i = 0; i < count; ++i) answered += entries[i].revents != 0 ? 1 : 0;
  return answered;
}

}  // namespace brellix
