// The SysOp's terminal in raw mode for as long as a console is attached.
//
// When `fd` is a terminal, the constructor saves its mode and makes it raw: every key goes to the
// door as typed (no line editing, no echo, no signals from Ctrl-C or Ctrl-Z, no flow control, no
// output processing). The destructor puts back exactly the mode it found, so every way out of the
// program (the leave key, the door ending, an end signal unwinding) leaves the terminal as it was.
// On anything that is not a terminal it does nothing.
#pragma once

#include <termios.h>

namespace brellix {

class RawTerminal {
 public:
  explicit RawTerminal(int fd);
  ~RawTerminal();
  RawTerminal(const RawTerminal&) = delete;
  RawTerminal& operator=(const RawTerminal&) = delete;

 private:
  int fd_ = -1;
  termios found_{};
};

}  // namespace brellix
