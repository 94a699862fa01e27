/*
 * Draws the screen as escape sequences on a descriptor and takes keys from a Keyboard. row_ and
 * column_ are the console's own record of the cursor: SetCursor and PrintDollarText update them,
 * and absolute moves are built from them. Drawing calls gather their output in one string and pass
 * it to Write, which drops everything further once gone_ is set.
 */
#include "platform/pc_console.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "platform/cp437.h"
#include "platform/program_end.h"

namespace brellix {
namespace {

constexpr const char* kLightGreyOnBlack = "\x1b[0;37;40m";

}  // namespace

PcConsole::PcConsole(Keyboard& keyboard, int fd)
    : keyboard_(keyboard), fd_(fd), terminal_(isatty(fd) == 1) {}

// colored_ is set only by ClearScreen on a terminal, so a pipe or file gets no escape sequence
// here.
PcConsole::~PcConsole() {
  if (colored_) Write("\x1b[0m");
}

// Rows and columns count from 0 here and from 1 in the escape sequence: MoveTo(8, 0) gives
// ESC[9;1H.
std::string PcConsole::MoveTo(int row, int column) const {
  return "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
}

void PcConsole::ClearScreen() {
  if (!terminal_) return;
  // The whole terminal first, whatever its size: rows past the PC's 25 (and columns past its 80)
  // would otherwise keep what the door drew there, and the door prints on below the tune.
  std::string out = std::string(kLightGreyOnBlack) + "\x1b[2J";
  colored_ = true;
  const std::string blank(kConsoleColumns, ' ');
  for (int row = 0; row < kConsoleRows; ++row) out += MoveTo(row, 0) + blank;
  // Blanking leaves the terminal's cursor at the bottom, so it is put back where row_ and column_
  // say it is.
  out += MoveTo(row_, column_);
  Write(out);
}

void PcConsole::SetCursor(int row, int column) {
  row_ = std::clamp(row, 0, kConsoleRows - 1);
  column_ = std::clamp(column, 0, kConsoleColumns - 1);
  if (terminal_) Write(MoveTo(row_, column_));
}

void PcConsole::PrintDollarText(std::span<const std::uint8_t> text) {
  std::string out;
  for (std::uint8_t byte : text) {
    if (byte == '$') break;
    out += Cp437Glyph(byte);
    // The column is counted even when not on a terminal, since the line ends depend on it. A glyph
    // at column 79 raises it to 80 and starts the wrap at once, before another byte arrives.
    if (++column_ < kConsoleColumns) continue;
    column_ = 0;
    if (!terminal_) {
      out += "\r\n";
    } else if (row_ < kConsoleRows - 1) {
      out += MoveTo(++row_, 0);
    } else {
      // Scroll the PC's 25 rows only, not whatever the terminal has below them.
      out += "\x1b[1;25r" + MoveTo(kConsoleRows - 1, 0) + "\n\x1b[r" + MoveTo(row_, 0);
    }
  }
  Write(out);
}

std::uint8_t PcConsole::KeyWaiting() {
  // Polls only when nothing is held, so a key seen earlier is neither lost nor overwritten.
  if (pending_key_.empty()) pending_key_ = keyboard_.Poll();
  return pending_key_.empty() ? 0 : 0xFF;
}

std::uint8_t PcConsole::ReadKeyNoEcho() {
  while (pending_key_.empty()) {
    pending_key_ = keyboard_.Poll();
    if (!pending_key_.empty()) break;
    // Checked only after an empty poll, so a key that is already there is returned first. The
    // sleep that follows is 10 ms.
    ThrowIfEndSignal();
    const timespec pause = {0, 10'000'000};
    nanosleep(&pause, nullptr);
  }
  // Hands out one byte and keeps the rest: a held 0, 48h reads as 0 now and as 48h on the next
  // call.
  const auto code = static_cast<std::uint8_t>(pending_key_.front());
  pending_key_.erase(0, 1);
  return code;
}

void PcConsole::Write(const std::string& bytes) {
  std::size_t done = 0;
  while (!gone_ && done < bytes.size()) {
    const ssize_t n = write(fd_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      // A full non-blocking descriptor gets up to one second to take more; then output is given up
      // for good.
      pollfd out = {fd_, POLLOUT, 0};
      if (poll(&out, 1, 1000) <= 0) gone_ = true;  // nobody is reading: drop the output
    } else {
      gone_ = true;
    }
  }
}

}  // namespace brellix
