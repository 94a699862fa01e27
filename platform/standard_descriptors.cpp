#include "platform/standard_descriptors.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace brellix {

void OpenClosedStandardDescriptors() {
  // One look at all three: poll marks a closed descriptor POLLNVAL (and waits for nothing).
  pollfd fds[3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
  if (poll(fds, 3, 0) < 0) {
    for (pollfd& entry : fds)
      entry.revents = fcntl(entry.fd, F_GETFD) == -1 && errno == EBADF ? POLLNVAL : 0;
  }
  for (int fd = 0; fd <= 2; ++fd) {
    if ((fds[fd].revents & POLLNVAL) == 0) continue;
    // open() takes the lowest free number, which is `fd` while the ones below it are open.
    const int opened = open("/dev/null", O_RDWR);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}

}  // namespace brellix
