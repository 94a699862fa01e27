#include "console/client/door_output_filter.h"

#include "platform/utf8.h"

namespace brellix {
namespace {

constexpr std::size_t kParameterLimit = 32;

}  // namespace

void DoorOutputFilter::Text(char byte, std::string& out) {
  const auto value = static_cast<unsigned char>(byte);
  if (!character_.empty()) {
    character_.push_back(byte);
    const Utf8Decoded got = DecodeUtf8(character_);
    if (got.kind == Utf8Decoded::kUnfinished) return;
    const bool cut_short = got.length < character_.size();
    // A character, or '?' for a control, an overlong form, a surrogate or a beginning cut short.
    const bool shown = got.kind == Utf8Decoded::kCharacter && !IsControlCodePoint(got.code_point);
    out += shown ? character_ : std::string("?");
    character_.clear();
    if (!cut_short) return;
    // The byte that cut it starts afresh.
  }
  if (value == 0x1b) {
    state_ = State::kEscape;
  } else if (value == '\n' || value == '\r' || (value >= 0x20 && value < 0x7f)) {
    out.push_back(byte);
  } else if (value >= 0x80) {
    const char lead[1] = {byte};
    if (DecodeUtf8(std::string_view(lead, 1)).kind == Utf8Decoded::kUnfinished) {
      character_.push_back(byte);
    } else {
      out.push_back('?');
    }
  }
  // Other control bytes and DEL: dropped.
}

std::string DoorOutputFilter::Pass(std::string_view bytes) {
  std::string out;
  for (char byte : bytes) {
    const auto value = static_cast<unsigned char>(byte);
    switch (state_) {
      case State::kText:
        Text(byte, out);
        break;
      case State::kEscape:
        if (byte == '[') {
          state_ = State::kCsi;
          sequence_ = "\x1b[";
          sequence_ok_ = true;
        } else if (byte == ']') {
          state_ = State::kOsc;
        } else if (value == 0x1b) {
          // A new escape: the last one is dropped.
        } else {
          state_ = State::kText;  // ESC and its one byte: dropped
          if (value < 0x20) Text(byte, out);
        }
        break;
      case State::kCsi:
        // The final byte decides: ESC [2J comes out whole, ESC [6n is dropped, and ESC [?25l has
        // already failed at its question mark.
        if (value >= 0x40 && value <= 0x7e) {
          const std::string_view finals = "mHJr";
          if (sequence_ok_ && finals.find(byte) != std::string_view::npos) {
            out += sequence_;
            out.push_back(byte);
          }
          state_ = State::kText;
        } else if ((byte >= '0' && byte <= '9') || byte == ';') {
          if (sequence_.size() < kParameterLimit + 2) {
            sequence_.push_back(byte);
          } else {
            // The state stays kCsi, so the remaining digits are swallowed up to the final byte and
            // do not show up as text.
            sequence_ok_ = false;  // too long to be the screen's own
          }
        } else if (value >= 0x20 && value < 0x40) {
          sequence_ok_ = false;  // a private mode or an intermediate byte
        } else {
          // The state is set before Text is called, as Text changes it to kEscape when the cutting
          // byte is an ESC.
          state_ = State::kText;  // a control byte or worse cuts the sequence: dropped
          Text(byte, out);
        }
        break;
      case State::kOsc:
        if (value == 0x07) {
          state_ = State::kText;
        } else if (value == 0x1b) {
          state_ = State::kOscEscape;
        }
        break;
      case State::kOscEscape:
        // Only ESC and a backslash end the string here; after another byte the swallowing goes on.
        state_ = byte == '\\' ? State::kText : State::kOsc;
        break;
    }
  }
  return out;
}

}  // namespace brellix
