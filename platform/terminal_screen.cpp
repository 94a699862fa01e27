#include "platform/terminal_screen.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/cp437.h"
#include "platform/program_end.h"

namespace brellix {
namespace {

// PC colour number to the SGR foreground parameter: the PC counts blue, green, red as bits
// 0, 1, 2 while SGR counts red, green, blue; bit 3 is the bright half.
std::string ColorSequence(int color) {
  static constexpr int kSgrHue[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  int hue = kSgrHue[color & 7];
  int base = (color & 8) ? 90 : 30;
  return "\x1b[" + std::to_string(base + hue) + "m";
}

bool EndSignalArrived() {
  try {
    ThrowIfEndSignal();
    return false;
  } catch (const ProgramEnd&) {
    return true;
  }
}

std::string Shown(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (char c : text) {
    if (c == '\b' || c == '\r' || c == '\n') {
      shown.push_back(c);
    } else {
      shown.append(Cp437Glyph(static_cast<unsigned char>(c)));
    }
  }
  return shown;
}

}  // namespace

TerminalScreen::TerminalScreen(int fd) : fd_(fd), terminal_(isatty(fd) == 1) {}

TerminalScreen::~TerminalScreen() {
  if (colored_) Write("\x1b[0m");
}

void TerminalScreen::Print(std::string_view text) { Write(Shown(text)); }

void TerminalScreen::PrintLine(std::string_view text) { Write(Shown(text) + "\r\n"); }

void TerminalScreen::SetColor(int color) {
  if (!terminal_) return;
  colored_ = true;
  Write(ColorSequence(color));
}

void TerminalScreen::Clear() {
  if (terminal_) Write("\x1b[2J\x1b[H");
}

void TerminalScreen::Write(const std::string& bytes) {
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0 && !gone_) {
    ssize_t written = write(fd_, data, left);
    if (written > 0) {
      data += written;
      left -= static_cast<std::size_t>(written);
    } else if (written < 0 && errno == EINTR) {
      if (EndSignalArrived()) return;  // The program is ending; its next wait says so.
    } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Someone else's O_NONBLOCK on a shared terminal: wait until it takes more, or an end
      // signal.
      pollfd entries[2] = {{fd_, POLLOUT, 0}, {EndSignalFd(), POLLIN, 0}};
      if (poll(entries, 2, -1) < 0 && errno != EINTR) gone_ = true;
      if (entries[0].revents & (POLLERR | POLLHUP | POLLNVAL)) gone_ = true;
      if (EndSignalArrived()) return;
    } else {
      gone_ = true;
    }
  }
}

}  // namespace brellix
