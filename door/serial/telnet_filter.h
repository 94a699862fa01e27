// What a caller's telnet client adds to the bytes it sends, taken out before they reach the
// door's receive ring.
//
// A TelnetFilter is fed the bytes of each read in order and rewrites them in place, returning
// how many are left. Its state is kept across reads, so a command or a line end split between
// two reads is handled as if it had come in one.
//
// On every line it is used on, the telnet end of line is one CR: a LF or NUL that comes right
// after a CR is dropped, also when it arrives in a later read. A telnet client always follows
// its CR with LF or NUL, so that byte belongs to the Enter just seen; were it kept, it would
// arrive as the start of the next chunk and make the door throw that chunk (the next key)
// away, since the door's line input takes a chunk only when its first byte is printable.
//
// With kTelnet (a socket carrying the telnet protocol) commands are taken out too: IAC IAC is
// one byte 255; IAC WILL, WONT, DO or DONT with its option byte, IAC SB ... IAC SE
// (subnegotiation, however long) and IAC with any other command byte are dropped whole.
// Nothing is ever answered or negotiated. A CR followed by a command and then LF is still one
// CR.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace brellix {

class TelnetFilter {
 public:
  enum class Mode { kEndOfLineOnly, kTelnet };

  explicit TelnetFilter(Mode mode) : mode_(mode) {}

  // Rewrites `bytes` in place; returns the number of bytes kept at its front.
  std::size_t Filter(std::span<std::uint8_t> bytes);

 private:
  enum class State { kData, kCommand, kOption, kSub, kSubCommand };

  Mode mode_;
  State state_ = State::kData;
  bool after_cr_ = false;
};

}  // namespace brellix
