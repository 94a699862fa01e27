/*
 * Turns each output call into bytes and passes them to Write, which collects them in held_ while a
 * hold is open and otherwise hands them to WriteNow. WriteNow loops until all bytes are out, an
 * end signal arrives or gone_ is set; after that no call writes again.
 */
#include "platform/terminal_screen.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/program_end.h"
#include "platform/terminal_render.h"

namespace brellix {
namespace {

// Gives the exception as a bool, because WriteNow also runs in the destructor, where an escaping
// exception would terminate the program.
bool EndSignalArrived() {
  try {
    ThrowIfEndSignal();
    return false;
  } catch (const ProgramEnd&) {
    return true;
  }
}

}  // namespace

TerminalScreen::TerminalScreen(int fd) : fd_(fd), terminal_(isatty(fd) == 1) {}

TerminalScreen::~TerminalScreen() {
  holds_ = 0;
  // Appended to the held text, so the reset comes after the last coloured output.
  if (colored_) held_ += kResetSequence;
  if (!held_.empty()) WriteNow(held_);
}

void TerminalScreen::ReleaseOutput() {
  // A release without a hold changes nothing, so the count stays at 0 or above.
  if (holds_ == 0 || --holds_ > 0 || held_.empty()) return;
  const std::string bytes = std::move(held_);
  // A moved-from string has unspecified contents; without this the next hold might add to
  // leftovers.
  held_.clear();
  WriteNow(bytes);
}

void TerminalScreen::Print(std::string_view text) { Write(ShownText(text)); }

void TerminalScreen::PrintLine(std::string_view text) { Write(ShownText(text) + "\r\n"); }

void TerminalScreen::PrintBlankLines(int count) {
  std::string ends;
  for (int i = 0; i < count; ++i) ends += "\r\n";
  if (!ends.empty()) Write(ends);
}

void TerminalScreen::SetColor(int color) {
  if (!terminal_) return;
  colored_ = true;
  Write(ColorSequence(color));
}

void TerminalScreen::Clear() {
  if (terminal_) Write(std::string(kClearSequence));
}

void TerminalScreen::Write(const std::string& bytes) {
  if (holds_ > 0) {
    held_ += bytes;
    return;
  }
  WriteNow(bytes);
}

void TerminalScreen::WriteNow(const std::string& bytes) {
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
      // On EINTR revents keep their initial 0, so the write is tried again unless an end signal
      // came.
      if (poll(entries, 2, -1) < 0 && errno != EINTR) gone_ = true;
      if (entries[0].revents & (POLLERR | POLLHUP | POLLNVAL)) gone_ = true;
      if (EndSignalArrived()) return;
    } else {
      // Takes in a write of 0 bytes as well, which would otherwise repeat without end.
      gone_ = true;
    }
  }
}

}  // namespace brellix
