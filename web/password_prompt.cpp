/*
 * Reads a new password twice from standard input and hands it back if both answers agree and are
 * long enough. AskNewPassword holds a QuietTerminal while ReadLine runs, so the echo comes back
 * when it returns.
 */
#include "web/password_prompt.h"

#include <sodium.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace brellix {
namespace {

// Echo off on standard input while it lives, when that is a terminal.
class QuietTerminal {
 public:
  QuietTerminal() {
    // Fails when standard input is no terminal; active_ then stays false and the destructor
    // changes nothing.
    if (tcgetattr(STDIN_FILENO, &saved_) != 0) return;
    termios quiet = saved_;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // Still echoes the newline, so the next prompt starts on its own line.
    quiet.c_lflag |= ECHONL;
    active_ = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
  }
  ~QuietTerminal() {
    if (active_) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_);
  }
  QuietTerminal(const QuietTerminal&) = delete;
  QuietTerminal& operator=(const QuietTerminal&) = delete;

 private:
  termios saved_{};
  bool active_ = false;
};

std::optional<std::string> ReadLine() {
  std::string line;
  for (;;) {
    // One byte at a time, so the second line stays unread for the next call.
    char c = 0;
    const ssize_t n = read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    // Input that ends without a newline counts as no answer.
    if (n <= 0) return std::nullopt;
    if (c == '\n') break;
    line += c;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace

std::optional<std::string> AskNewPassword(std::string& error) {
  const bool terminal = isatty(STDIN_FILENO) != 0;
  // Before the prompt, so that echo is off by the time the user answers.
  QuietTerminal quiet;
  if (terminal) std::fputs("New password for the web console: ", stderr);
  std::optional<std::string> first = ReadLine();
  if (terminal && first) std::fputs("The same again: ", stderr);
  std::optional<std::string> second = first ? ReadLine() : std::nullopt;
  std::optional<std::string> password;
  if (!first || !second) {
    error = "the password was not given twice";
  } else if (*first != *second) {
    error = "the two passwords differ; nothing was changed";
  } else if (first->size() < kMinPasswordLength) {
    error = "the password needs at least " + std::to_string(kMinPasswordLength) + " characters";
  } else {
    password = *first;
  }
  // Comes after the copy into password, which would otherwise be zeros.
  if (first) sodium_memzero(first->data(), first->size());
  if (second) sodium_memzero(second->data(), second->size());
  return password;
}

}  // namespace brellix
