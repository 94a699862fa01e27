/*
 * Switches a terminal to raw mode and back; fd_ is set only once the switch succeeds, so the
 * destructor otherwise touches nothing.
 */
#include "console/client/raw_terminal.h"

#include <unistd.h>

#include <cerrno>

namespace brellix {

RawTerminal::RawTerminal(int fd) {
  if (isatty(fd) != 1 || tcgetattr(fd, &found_) != 0) return;
  termios raw = found_;
  cfmakeraw(&raw);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(fd, TCSAFLUSH, &raw) == 0) fd_ = fd;
}

RawTerminal::~RawTerminal() {
  if (fd_ < 0) return;
  while (tcsetattr(fd_, TCSADRAIN, &found_) != 0 && errno == EINTR) {
  }
}

}  // namespace brellix
