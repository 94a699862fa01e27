/*
 * Turns a program's terminal bytes into operations on the screen model, one byte at a time. The
 * current state picks the handler: plain bytes are drawn or obeyed at once, while an escape
 * sequence is gathered until its last byte and then carried out or dropped. Everything unfinished
 * (state, parameters, a begun UTF-8 character, a delayed wrap) stays in members between bytes.
 * Cursor position and background are read back from the model, but bold and the base foreground
 * are kept here.
 */
#include "console/ansi_interpreter.h"

#include <algorithm>

#include "platform/cp437.h"
#include "platform/utf8.h"

namespace brellix {
namespace {

constexpr std::uint8_t kEsc = 0x1b;
// The sixteenth separator in one sequence finds the list full and marks the sequence broken.
constexpr std::size_t kMaxParams = 16;
// Applied after each digit, so the largest value worked out on the way is 9999 * 10 + 9 = 99999,
// and adding a parameter to a row or column cannot overflow an int.
constexpr int kMaxParamValue = 9999;
constexpr std::size_t kMaxSequence = 256;  // longer CSI or OSC strings are dropped whole

// SGR counts red, green, blue as bits 0, 1, 2; the PC counts blue, green, red.
constexpr int kPcHue[8] = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

void AnsiInterpreter::Feed(std::string_view bytes, std::string* echo) {
  for (char c : bytes) {
    auto byte = static_cast<std::uint8_t>(c);
    switch (state_) {
      case State::kGround:
        Ground(byte, echo);
        break;
      case State::kEscape:
        Escape(byte, echo);
        break;
      case State::kCharset:
        state_ = State::kGround;  // ESC ( B and the like: the set's name is dropped
        break;
      case State::kCsi:
        Csi(byte, echo);
        break;
      case State::kString:
        // BEL ends the string at once; the other ending, ESC and a backslash, takes two bytes and
        // so needs a state of its own.
        if (byte == 0x07 || ++sequence_length_ > kMaxSequence) state_ = State::kGround;
        if (byte == kEsc) state_ = State::kStringEscape;
        break;
      case State::kStringEscape:
        state_ = byte == '\\' ? State::kGround : State::kString;
        break;
    }
  }
}

// The wrap is delayed: 80 glyphs from column 0 leave the cursor at column 79 with the wrap
// pending, and the 81st first goes to column 0 of the next line. A sequence that moves the cursor
// in between thus causes no extra line feed.
void AnsiInterpreter::Glyph(std::uint8_t glyph, std::string* echo) {
  if (wrap_pending_) {
    wrap_pending_ = false;
    model_.CarriageReturn(echo);
    model_.LineFeed(echo);
  }
  // Tested after the pending wrap is carried out, since that changes the column.
  if (model_.column() == kScreenColumns - 1) {
    model_.PutGlyphInPlace(glyph, echo);
    wrap_pending_ = true;
  } else {
    model_.PutGlyph(glyph, echo);
  }
}

void AnsiInterpreter::Ground(std::uint8_t byte, std::string* echo) {
  // Once a character is begun, whatever follows goes to Utf8 first, even ASCII or ESC, because
  // only the decoder can tell whether the byte still belongs to it.
  if (!utf8_.empty() || byte >= 0x80) {
    Utf8(byte, echo);
    return;
  }
  if (byte >= 0x20 && byte < 0x7f) {
    Glyph(byte, echo);
    return;
  }
  // Other control bytes, such as BEL, leave a pending wrap alone; for ESC the decision falls
  // later, in Escape or Dispatch.
  if (byte == '\b' || byte == '\r' || byte == '\n' || byte == '\v' || byte == '\f') {
    wrap_pending_ = false;
  }
  switch (byte) {
    case kEsc:
      state_ = State::kEscape;
      return;
    case '\b':
      model_.Backspace(echo);
      return;
    case '\r':
      model_.CarriageReturn(echo);
      return;
    case '\n':
    case '\v':
    case '\f':
      model_.LineFeed(echo);
      return;
    default:
      return;
  }
}

void AnsiInterpreter::Utf8(std::uint8_t byte, std::string* echo) {
  utf8_.push_back(static_cast<char>(byte));
  const Utf8Decoded got = DecodeUtf8(utf8_);
  if (got.kind == Utf8Decoded::kUnfinished) return;
  // A decoded length below the buffer's means the last byte is not part of what was decoded. For
  // E2 96 'Z' the first two bytes are dropped and 'Z' is drawn.
  const bool cut_short = got.length < utf8_.size();
  // Must come before Ground is called again below: with bytes still in the buffer, Ground would
  // send the byte straight back here.
  utf8_.clear();
  if (got.kind == Utf8Decoded::kCharacter) {
    int glyph = Cp437FromCodePoint(got.code_point);
    Glyph(glyph < 0 ? '?' : static_cast<std::uint8_t>(glyph), echo);
    return;
  }
  // No character (no lead byte, an overlong form, a surrogate): dropped. Broken off: what came
  // is dropped and this byte starts afresh.
  if (cut_short) Ground(byte, echo);
}

void AnsiInterpreter::Escape(std::uint8_t byte, std::string* echo) {
  // Set first, so that a case which opens nothing longer ends the sequence just by returning.
  state_ = State::kGround;
  // CSI is left to Dispatch, because a colour change must not cancel the wrap; a second ESC merely
  // starts over.
  if (byte != '[' && byte != kEsc) wrap_pending_ = false;
  switch (byte) {
    case '[':
      state_ = State::kCsi;
      // Reset at the start, not at the end, because a sequence broken off by ESC leaves its
      // parameters and flags behind.
      params_.clear();
      private_ = false;
      broken_ = false;
      sequence_length_ = 0;
      return;
    case ']':
    case 'P':
    case '_':
    case '^':
      state_ = State::kString;
      sequence_length_ = 0;
      return;
    case '(':
    case ')':
    case '*':
    case '+':
      state_ = State::kCharset;
      return;
    case '7':
      // Shares its two fields with CSI s and u, so either form restores what the other saved. They
      // start at 0, so a restore without a save goes to the top left.
      saved_row_ = model_.row();
      saved_column_ = model_.column();
      return;
    case '8':
      model_.MoveTo(saved_row_, saved_column_, echo);
      return;
    case 'D':
      model_.LineFeed(echo);
      return;
    case 'E':
      model_.CarriageReturn(echo);
      model_.LineFeed(echo);
      return;
    case 'c':
      bold_ = false;
      base_foreground_ = kLightGrey;
      model_.SetScrollRegion(0, kScreenRows - 1);
      model_.SetColors(kLightGrey, 0, echo);
      model_.Clear(echo);
      return;
    case kEsc:
      state_ = State::kEscape;
      return;
    default:
      return;  // Unknown: dropped with its one following byte.
  }
}

// Gathers up to the final byte. "3;5H" makes the list {3}, {3, 0}, {3, 5}, and then H moves to row
// 2, column 4. A broken or private sequence is still read to its end, so that its remaining bytes
// are not drawn as text.
void AnsiInterpreter::Csi(std::uint8_t byte, std::string* echo) {
  if (++sequence_length_ > kMaxSequence) broken_ = true;
  if (byte >= '0' && byte <= '9') {
    if (params_.empty()) params_.push_back(0);
    params_.back() = std::min(params_.back() * 10 + (byte - '0'), kMaxParamValue);
    return;
  }
  if (byte == ';' || byte == ':') {
    // An empty first parameter is stored as 0, which Param later turns into the default: ";5H"
    // means row 1, column 5.
    if (params_.empty()) params_.push_back(0);
    if (params_.size() < kMaxParams) {
      params_.push_back(0);
    } else {
      broken_ = true;
    }
    return;
  }
  if (byte >= 0x3C && byte <= 0x3F) {  // private markers: '<' '=' '>' '?'
    private_ = true;
    return;
  }
  if (byte >= 0x20 && byte <= 0x2F) {  // intermediates: none of ours has one
    broken_ = true;
    return;
  }
  if (byte == kEsc) {  // Broken off by a new sequence.
    state_ = State::kEscape;
    return;
  }
  if (byte < 0x20) {  // A control byte inside a sequence acts as usual.
    // The state stays kCsi, as ESC was handled above, so the sequence goes on after the control
    // byte.
    Ground(byte, echo);
    return;
  }
  // Only bytes from 0x40 up get this far. 0x7F and bytes above it end the sequence with no action.
  state_ = State::kGround;
  if (byte >= 0x40 && byte <= 0x7E && !broken_ && !private_)
    Dispatch(static_cast<char>(byte), echo);
}

// A missing parameter and an explicit 0 both give the fallback, so CSI 0 A moves up one row, like
// CSI A.
int AnsiInterpreter::Param(std::size_t index, int fallback) const {
  if (index >= params_.size() || params_[index] == 0) return fallback;
  return params_[index];
}

void AnsiInterpreter::Dispatch(char final, std::string* echo) {
  // SGR leaves the cursor alone, so a glyph after it must still wrap; any other final byte, even
  // an unknown one, cancels the wrap.
  if (final != 'm') wrap_pending_ = false;
  const int row = model_.row();
  const int column = model_.column();
  switch (final) {
    case 'H':
    case 'f':
      // Parameters count from 1, the model from 0. Nothing is clamped here: CSI 99;999 H passes 98
      // and 998, and the moves below can pass negative values, so MoveTo has to keep the cursor on
      // the screen.
      model_.MoveTo(Param(0, 1) - 1, Param(1, 1) - 1, echo);
      return;
    case 'A':
      model_.MoveTo(row - Param(0, 1), column, echo);
      return;
    case 'B':
      model_.MoveTo(row + Param(0, 1), column, echo);
      return;
    case 'C':
      model_.MoveTo(row, column + Param(0, 1), echo);
      return;
    case 'D':
      model_.MoveTo(row, column - Param(0, 1), echo);
      return;
    case 'G':
      model_.MoveTo(row, Param(0, 1) - 1, echo);
      return;
    case 'd':
      model_.MoveTo(Param(0, 1) - 1, column, echo);
      return;
    case 'J': {
      int mode = Param(0, 0);
      if (mode == 0) model_.Erase(row, column, kScreenRows - 1, kScreenColumns - 1, echo);
      if (mode == 1) model_.Erase(0, 0, row, column, echo);
      if (mode == 2 || mode == 3) {
        model_.Clear(echo);
        model_.MoveTo(row, column, echo);  // ED 2 leaves the cursor where it was
      }
      return;
    }
    case 'K': {
      int mode = Param(0, 0);
      if (mode == 0) model_.Erase(row, column, row, kScreenColumns - 1, echo);
      if (mode == 1) model_.Erase(row, 0, row, column, echo);
      if (mode == 2) model_.Erase(row, 0, row, kScreenColumns - 1, echo);
      return;
    }
    case 'm':
      model_.SetColors(base_foreground_ | (bold_ ? 8 : 0), Sgr(), echo);
      return;
    case 'r':
      // Without parameters this gives the whole screen, rows 0 to 24.
      model_.SetScrollRegion(Param(0, 1) - 1, Param(1, kScreenRows) - 1);
      model_.MoveTo(0, 0, echo);
      return;
    case 's':
      saved_row_ = row;
      saved_column_ = column;
      return;
    case 'u':
      model_.MoveTo(saved_row_, saved_column_, echo);
      return;
    default:
      return;
  }
}

int AnsiInterpreter::Sgr() {
  if (params_.empty()) params_.push_back(0);
  // Starts from the model's colour, so a sequence that names no background keeps it.
  int background = model_.background();
  // Goes by index because an extended colour also uses up the parameters after it. In
  // 32;38;5;196;1 the 38 at index 1 moves i to 3, and the loop goes on with the 1 at index 4.
  for (std::size_t i = 0; i < params_.size(); ++i) {
    int p = params_[i];
    if (p == 0) {
      bold_ = false;
      base_foreground_ = kLightGrey;
      background = 0;
    } else if (p == 1) {
      bold_ = true;
    } else if (p == 22) {
      bold_ = false;
    } else if (p >= 30 && p <= 37) {
      base_foreground_ = kPcHue[p - 30];
    } else if (p == 39) {
      base_foreground_ = kLightGrey;
    } else if (p >= 40 && p <= 47) {
      background = kPcHue[p - 40];
    } else if (p == 49) {
      background = 0;
    } else if (p >= 90 && p <= 97) {
      // The bright bit becomes part of the base colour, so 22 (bold off) does not dim it: 93 gives
      // 6 | 8 = 14.
      base_foreground_ = kPcHue[p - 90] | 8;
    } else if (p >= 100 && p <= 107) {
      background = kPcHue[p - 100] | 8;
    } else if (p == 38 || p == 48) {
      // 256-colour and true-colour forms: their arguments are skipped, the colour kept.
      if (i + 1 < params_.size() && params_[i + 1] == 5)
        i += 2;
      else if (i + 1 < params_.size() && params_[i + 1] == 2)
        i += 4;
    }
  }
  return background;
}

}  // namespace brellix
