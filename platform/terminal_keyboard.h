// The local keyboard on the terminal at standard input, polled without waiting.
//
// When the descriptor is a terminal, the constructor saves its mode and switches its input to raw
// keys (no line editing, no echo, no XON/XOFF, CR not turned into LF), keeping the interrupt
// keys so that Ctrl-C still ends the door through its end signal; output settings are left
// alone. The destructor puts back exactly the mode it found, on every way out (an end signal
// unwinds to it). Suspend hands the terminal back in that mode (for a child program) and Resume
// takes it raw again.
//
// Poll takes whatever the terminal has and returns one key as KeyDecoder decodes it (a byte in
// the PC's character set, or 0 and a scan code for an extended key); a sequence or character
// that has only partly arrived waits in the decoder for the rest.
//
// Reads never block and never set O_NONBLOCK: that flag belongs to the open terminal, which the
// SysOp's shell, standard output and a child program share, so Poll asks poll() first instead.
// When the descriptor is not a terminal, fd() is -1 and Poll always gives "": with no terminal
// on standard input there are never keys. A terminal that has gone away gives no more keys.
//
// As a WaitSource the keyboard is its terminal in the door's input wait: when the wait saw the
// terminal with nothing to read, the polls after it look no further than the keys already
// taken in, until the next wait looks again (a key typed meanwhile wakes that wait at once) or
// the terminal is suspended or resumed. Only the door's line input polls between its waits.
#pragma once

#include <termios.h>

#include <string>

#include "platform/key_decoder.h"
#include "platform/keyboard.h"
#include "platform/wait_source.h"

namespace brellix {

class TerminalKeyboard : public Keyboard, public WaitSource {
 public:
  explicit TerminalKeyboard(int fd = 0);
  ~TerminalKeyboard() override;
  TerminalKeyboard(const TerminalKeyboard&) = delete;
  TerminalKeyboard& operator=(const TerminalKeyboard&) = delete;

  std::string Poll() override;

  // Puts the terminal back as found, for a child program; Resume makes it raw again.
  void Suspend();
  void Resume();

  // The terminal's descriptor, or -1 when there is none (or it has gone away).
  int fd() const { return gone_ ? -1 : terminal_; }

  // The terminal in the door's wait; one that reported a hang-up or an error is left out.
  pollfd WaitEntry() override { return {broken_ ? -1 : fd(), POLLIN, 0}; }
  void Waited(short revents) override;

 private:
  void ReadWaiting();

  int terminal_ = -1;
  bool gone_ = false;
  termios found_ = {};
  bool raw_ = false;
  // The last wait saw nothing to read, and nothing has happened to the terminal since.
  bool quiet_ = false;
  bool broken_ = false;
  KeyDecoder decoder_;
};

}  // namespace brellix
