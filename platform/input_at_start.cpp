#include "platform/input_at_start.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

namespace brellix {

InputAtStart LookAtInput(int fd) {
  struct stat input;
  struct stat null;
  if (fstat(fd, &input) != 0) return InputAtStart::kLive;
  if (S_ISCHR(input.st_mode) && stat("/dev/null", &null) == 0 && input.st_rdev == null.st_rdev) {
    return InputAtStart::kDevNull;
  }
  pollfd ready = {fd, POLLIN, 0};
  if (poll(&ready, 1, 0) != 1) return InputAtStart::kLive;
  // Readable with nothing to read is the end of input; a hang-up alone is one too.
  int waiting = 0;
  if ((ready.revents & POLLIN) != 0 && ioctl(fd, FIONREAD, &waiting) == 0 && waiting == 0) {
    return InputAtStart::kAtEnd;
  }
  if ((ready.revents & (POLLIN | POLLHUP)) == POLLHUP) return InputAtStart::kAtEnd;
  return InputAtStart::kLive;
}

}  // namespace brellix
