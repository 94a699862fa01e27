// PollSet: poll() over a short list of entries whose descriptors stay registered with the kernel
// (an epoll set) from one wait to the next, so a wait costs the same however many it watches.
//
// Poll() takes and gives what poll() does: the entries (fd -1 left alone), their events, the
// timeout in ms (-1: none); it sets every entry's revents and gives how many are ready, or -1 with
// errno. The set is brought in line with the entries first (a descriptor added, changed or left
// out costs one call, the same ones again cost nothing). A descriptor is known by its number only:
// one that may have been closed and its number used again since the last wait must be left out
// of a wait first, or Forget() called. Where epoll cannot watch a descriptor (a regular file) or
// cannot be had, the wait is a plain poll(), from then on. A descriptor given twice is one entry
// of the set, each entry told what it asked for. Never blocks past the timeout; never throws.
#pragma once

#include <poll.h>
#include <sys/epoll.h>

#include <cstddef>
#include <vector>

namespace brellix {

class PollSet {
 public:
  PollSet() = default;
  ~PollSet();
  PollSet(const PollSet&) = delete;
  PollSet& operator=(const PollSet&) = delete;

  int Poll(pollfd* entries, std::size_t count, int timeout_ms);
  // Drops every registration: the next wait registers its descriptors anew.
  void Forget();

 private:
  struct Registered {
    int fd;
    short events;
  };
  // Brings the set in line with `entries`; false where epoll cannot serve them.
  bool Sync(const pollfd* entries, std::size_t count);

  int epoll_fd_ = -1;
  bool plain_ = false;  // epoll failed once: plain poll() from then on
  std::vector<Registered> registered_;
  std::vector<Registered> wanted_;
  std::vector<epoll_event> got_;
};

}  // namespace brellix
