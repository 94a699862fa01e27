// What a caller's client adds to the bytes it sends, taken out before they reach the door's
// receive ring, and what a telnet client must be answered.
//
// A TelnetFilter is fed the bytes of each read in order and rewrites them in place, returning
// how many are left. Its state is kept across reads, so a command or a line end split between
// two reads is handled as if it had come in one.
//
// On every line it is used on (the caller's lines), Enter and Backspace of every client become
// the door's: CR, CR LF, CR NUL and a LF that does not follow a CR are one CR (a LF or NUL right
// after a CR is dropped, also when it arrives in a later read); DEL (127), which most terminals
// send for Backspace, is BS (8). Were the LF kept, it would arrive as a key of its own at the
// start of the next line.
//
// With kTelnet (a socket carrying the telnet protocol) commands are taken out too: IAC IAC is
// one byte 255; IAC WILL, WONT, DO or DONT with its option byte, IAC SB ... IAC SE
// (subnegotiation, however long) and IAC with any other command byte are dropped whole. A CR
// followed by a command and then LF is still one CR. Option requests are answered after the
// rules of RFC 1143, so no exchange can loop: the door's side offers ECHO and SGA (Offer()
// gives the request to send at start) and takes BINARY when asked; the client's side may have
// BINARY; every other option is refused, once per option and side; a confirmation of what the
// door asked for, or a refusal of what is already off, gets no answer. The answers collect in
// TakeAnswers(), to be sent by the port.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace brellix {

class TelnetFilter {
 public:
  enum class Mode { kEndOfLineOnly, kTelnet };

  explicit TelnetFilter(Mode mode) : mode_(mode) {}

  // Rewrites `bytes` in place; returns the number of bytes kept at its front.
  std::size_t Filter(std::span<std::uint8_t> bytes);

  // The door's opening requests (IAC WILL ECHO, IAC WILL SGA), recorded as asked for; "" without
  // telnet. Meant to be sent once, before anything else, when the line opens.
  std::string Offer();

  // The answers owed to the client so far, taken out of the filter ("" when none).
  std::string TakeAnswers();

 private:
  enum class State { kData, kCommand, kOption, kSub, kSubCommand };
  // One side of one option (RFC 1143's states, without the queue bits the door never needs).
  enum class Side : std::uint8_t { kNo, kYes, kWantYes, kWantNo };
  struct Option {
    Side ours = Side::kNo;    // the door's side (WILL / WONT from the door)
    Side theirs = Side::kNo;  // the client's side (DO / DONT from the door)
    bool refused_ours = false;
    bool refused_theirs = false;
  };

  void Negotiate(std::uint8_t verb, std::uint8_t option);
  void Answer(std::uint8_t verb, std::uint8_t option);

  Mode mode_;
  State state_ = State::kData;
  std::uint8_t verb_ = 0;
  bool after_cr_ = false;
  std::array<Option, 256> options_{};
  std::string answers_;
};

}  // namespace brellix
