// DoorOutputFilter: what brellix-console lets through from a console socket to the SysOp's
// terminal.
//
// The socket is in a directory another account may be able to write, so what comes from it is
// outside input even after the listener's user has been checked. Pass takes the bytes as they
// arrive (a sequence or a character may be split across reads; the filter keeps the piece) and
// gives only what the door's own screen rendering makes: printable UTF-8 characters (no C0 or C1
// control, DEL, malformed, overlong or surrogate sequence), LF and CR, and CSI sequences whose
// parameters are digits and ';' only (at most 32 bytes) ending in 'm' (colours), 'H' (the
// cursor), 'J' (clearing) or 'r' (the scroll region). Any other escape sequence (an OSC window
// title, a private mode, a device query) is dropped whole, its text included; any other control
// byte is dropped; a byte that cannot be UTF-8 becomes '?'. The output is the same however the
// input is split.
#pragma once

#include <string>
#include <string_view>

namespace brellix {

class DoorOutputFilter {
 public:
  std::string Pass(std::string_view bytes);

 private:
  enum class State { kText, kEscape, kCsi, kOsc, kOscEscape };

  void Text(char byte, std::string& out);

  State state_ = State::kText;
  std::string sequence_;  // the CSI sequence so far
  bool sequence_ok_ = true;
  std::string character_;  // the well-formed beginning of a UTF-8 character so far
};

}  // namespace brellix
