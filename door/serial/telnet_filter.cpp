#include "door/serial/telnet_filter.h"

#include <utility>

namespace brellix {
namespace {

constexpr std::uint8_t kIac = 255;
constexpr std::uint8_t kDont = 254;
constexpr std::uint8_t kDo = 253;
constexpr std::uint8_t kWont = 252;
constexpr std::uint8_t kWill = 251;
constexpr std::uint8_t kSb = 250;
constexpr std::uint8_t kSe = 240;
constexpr std::uint8_t kCr = '\r';
constexpr std::uint8_t kLf = '\n';
constexpr std::uint8_t kNul = 0;
constexpr std::uint8_t kBs = 8;
constexpr std::uint8_t kDel = 127;

constexpr std::uint8_t kBinary = 0;
constexpr std::uint8_t kEcho = 1;
constexpr std::uint8_t kSuppressGoAhead = 3;

// Options the door turns on for its own side when asked (it asks for ECHO and SGA itself).
bool OursAllowed(std::uint8_t option) {
  return option == kBinary || option == kEcho || option == kSuppressGoAhead;
}
// Options the door lets the client turn on for its side.
bool TheirsAllowed(std::uint8_t option) { return option == kBinary; }

}  // namespace

std::string TelnetFilter::Offer() {
  if (mode_ != Mode::kTelnet) return "";
  std::string offer;
  for (const std::uint8_t option : {kEcho, kSuppressGoAhead}) {
    options_[option].ours = Side::kWantYes;
    offer += {static_cast<char>(kIac), static_cast<char>(kWill), static_cast<char>(option)};
  }
  return offer;
}

std::string TelnetFilter::TakeAnswers() { return std::exchange(answers_, {}); }

void TelnetFilter::Answer(std::uint8_t verb, std::uint8_t option) {
  answers_ += {static_cast<char>(kIac), static_cast<char>(verb), static_cast<char>(option)};
}

void TelnetFilter::Negotiate(std::uint8_t verb, std::uint8_t option) {
  Option& o = options_[option];
  const bool about_ours = verb == kDo || verb == kDont;
  const bool wants_on = verb == kDo || verb == kWill;
  Side& side = about_ours ? o.ours : o.theirs;
  bool& refused = about_ours ? o.refused_ours : o.refused_theirs;
  const std::uint8_t yes = about_ours ? kWill : kDo;
  const std::uint8_t no = about_ours ? kWont : kDont;
  if (wants_on) {
    switch (side) {
      case Side::kNo:
        if (about_ours ? OursAllowed(option) : TheirsAllowed(option)) {
          side = Side::kYes;
          Answer(yes, option);
        } else if (!refused) {
          refused = true;
          Answer(no, option);
        }
        break;
      case Side::kYes:
        break;
      case Side::kWantYes:  // the client agrees to what the door asked for
        side = Side::kYes;
        break;
      case Side::kWantNo:  // RFC 1143: an answer to the door's refusal that disagrees
        side = Side::kNo;
        break;
    }
    return;
  }
  switch (side) {
    case Side::kNo:
      break;
    case Side::kYes:
      side = Side::kNo;
      Answer(no, option);
      break;
    case Side::kWantYes:  // the client turns down what the door asked for
    case Side::kWantNo:
      side = Side::kNo;
      break;
  }
}

std::size_t TelnetFilter::Filter(std::span<std::uint8_t> bytes) {
  std::size_t kept = 0;
  for (std::uint8_t byte : bytes) {
    bool data = false;
    switch (state_) {
      case State::kData:
        if (mode_ == Mode::kTelnet && byte == kIac) {
          state_ = State::kCommand;
        } else {
          data = true;
        }
        break;
      case State::kCommand:
        state_ = State::kData;
        if (byte == kIac) {
          data = true;  // IAC IAC: the byte 255 itself
        } else if (byte >= kWill && byte <= kDont) {
          verb_ = byte;
          state_ = State::kOption;
        } else if (byte == kSb) {
          state_ = State::kSub;
        }
        break;
      case State::kOption:
        state_ = State::kData;
        Negotiate(verb_, byte);
        break;
      case State::kSub:
        if (byte == kIac) state_ = State::kSubCommand;
        break;
      case State::kSubCommand:
        // IAC SE ends the subnegotiation; IAC IAC is a 255 inside it; anything else stays in it.
        state_ = byte == kSe ? State::kData : State::kSub;
        break;
    }
    if (!data) continue;
    if (after_cr_ && (byte == kLf || byte == kNul)) {
      after_cr_ = false;
      continue;
    }
    // Only a real CR takes the LF or NUL after it: a lone LF is an Enter of its own, and so is
    // each of two in a row.
    after_cr_ = byte == kCr;
    if (byte == kLf) byte = kCr;
    if (byte == kDel) byte = kBs;
    bytes[kept++] = byte;
  }
  return kept;
}

}  // namespace brellix
