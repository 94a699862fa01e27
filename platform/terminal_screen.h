// The local screen on a terminal: what the SysOp sees, drawn the way the PC drew it.
//
// Every byte of a text is written as its CP437 glyph in UTF-8 (Cp437Glyph), except BS, which
// moves the cursor left, and CR and LF, which move it as on the PC. PrintLine ends with CR LF, so
// the next text starts at column 0 even when the terminal's output processing is off. Colours
// become SGR sequences and Clear erases the display and homes the cursor, but only when the
// descriptor is a terminal; into a file or a pipe only the text goes. The colour is reset when
// the screen goes away. Each call is one write loop that survives EINTR, partial writes and a
// descriptor left non-blocking by someone else; once the terminal has gone (EIO, EPIPE) output
// is dropped silently, since there is nobody left to read it. Held output (HoldOutput) is kept
// and written in one write loop at the last release, or when the screen goes away.
#pragma once

#include <string>
#include <string_view>

#include "platform/screen.h"

namespace brellix {

class TerminalScreen : public Screen {
 public:
  explicit TerminalScreen(int fd = 1);
  ~TerminalScreen() override;
  TerminalScreen(const TerminalScreen&) = delete;
  TerminalScreen& operator=(const TerminalScreen&) = delete;

  void Print(std::string_view text) override;
  void PrintLine(std::string_view text) override;
  void PrintBlankLines(int count) override;  // in one write
  void SetColor(int color) override;
  void Clear() override;
  void HoldOutput() override { ++holds_; }
  void ReleaseOutput() override;

 private:
  void Write(const std::string& bytes);
  void WriteNow(const std::string& bytes);

  int fd_;
  bool terminal_;
  bool colored_ = false;
  bool gone_ = false;
  int holds_ = 0;
  std::string held_;  // what was written while held
};

}  // namespace brellix
