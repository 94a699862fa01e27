#include "door/serial/telnet_filter.h"

namespace brellix {
namespace {

constexpr std::uint8_t kIac = 255;
constexpr std::uint8_t kDont = 254;
constexpr std::uint8_t kWill = 251;
constexpr std::uint8_t kSb = 250;
constexpr std::uint8_t kSe = 240;
constexpr std::uint8_t kCr = '\r';
constexpr std::uint8_t kLf = '\n';
constexpr std::uint8_t kNul = 0;

}  // namespace

std::size_t TelnetFilter::Filter(std::span<std::uint8_t> bytes) {
  std::size_t kept = 0;
  for (const std::uint8_t byte : bytes) {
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
          state_ = State::kOption;
        } else if (byte == kSb) {
          state_ = State::kSub;
        }
        break;
      case State::kOption:
        state_ = State::kData;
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
    after_cr_ = byte == kCr;
    bytes[kept++] = byte;
  }
  return kept;
}

}  // namespace brellix
