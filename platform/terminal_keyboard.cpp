/*
 * Moves bytes from the terminal into the decoder and hands them out one key per Poll. The mode
 * saved in found_ is the base of both switches: Resume derives the raw mode from it and Suspend
 * writes it back, with raw_ keeping either from acting twice. gone_ ends reading for good, broken_
 * only takes the terminal out of the wait, and quiet_ skips reading until a wait reports events or
 * the mode is switched.
 */
#include "platform/terminal_keyboard.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <string_view>

namespace brellix {
namespace {

// What Poll keeps unread in its buffer before it leaves the rest with the terminal.
constexpr std::size_t kBufferLimit = 4096;

}  // namespace

TerminalKeyboard::TerminalKeyboard(int fd) {
  if (tcgetattr(fd, &found_) != 0) return;  // not a terminal (what isatty would look at)
  terminal_ = fd;
  Resume();
}

TerminalKeyboard::~TerminalKeyboard() { Suspend(); }

void TerminalKeyboard::Suspend() {
  quiet_ = false;
  if (terminal_ < 0 || !raw_) return;
  tcsetattr(terminal_, TCSANOW, &found_);
  raw_ = false;
}

void TerminalKeyboard::Resume() {
  quiet_ = false;
  if (terminal_ < 0 || raw_) return;
  termios raw = found_;
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP);
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
  // A read returns as soon as one byte is there, with no timer between bytes.
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(terminal_, TCSANOW, &raw) == 0) raw_ = true;
}

void TerminalKeyboard::ReadWaiting() {
  while (decoder_.Pending() < kBufferLimit) {
    pollfd entry = {terminal_, POLLIN, 0};
    int ready = poll(&entry, 1, 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready != 1) return;
    // Input comes before a hang-up: while POLLIN is set the bytes are read, even if POLLHUP is set
    // too.
    if (!(entry.revents & POLLIN)) {
      if (entry.revents & (POLLHUP | POLLERR | POLLNVAL)) gone_ = true;
      return;
    }
    char buffer[512];
    // With 4000 pending, a read asks for at most 96 bytes, which keeps to kBufferLimit.
    ssize_t got =
        read(terminal_, buffer, std::min(sizeof buffer, kBufferLimit - decoder_.Pending()));
    if (got > 0) {
      decoder_.Append(std::string_view(buffer, static_cast<std::size_t>(got)));
      continue;
    }
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) return;
    gone_ = true;  // End of file or EIO: the terminal has gone away.
    return;
  }
}

void TerminalKeyboard::Waited(short revents) {
  quiet_ = revents == 0;
  if (revents & (POLLHUP | POLLERR | POLLNVAL)) broken_ = true;
}

std::string TerminalKeyboard::Poll() {
  if (fd() >= 0 && !quiet_) ReadWaiting();
  return decoder_.NextKey();
}

}  // namespace brellix
