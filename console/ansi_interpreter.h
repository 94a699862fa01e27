// AnsiInterpreter: what a tune program writes to its terminal, taken onto the screen model.
//
// It understands the part of ANSI that the tune programs' console writes and a little more: text
// as UTF-8 (each character its CP437 glyph, '?' when the PC has none; a glyph in the last
// column leaves the cursor there until the next glyph wraps, as on a VT100), BS, CR, LF (VT and FF
// as LF), CSI H/f (cursor position), A B C D G d (cursor moves), J and K (erase display / line), m
// (SGR: 0, 1, 22, 30-37, 39, 40-47, 49, 90-97, 100-107; bold is the bright half of the foreground),
// r (scroll region, cursor home), s/u and ESC 7/8 (save / restore the cursor), ESC c (reset).
// Everything else is taken in and dropped whole: other control bytes, other CSI finals, OSC
// strings, charset selections, malformed or overlong sequences. Pieces of a sequence or a character
// may arrive in separate Feed calls.
//
// Feed changes the model only through its operations, passing `echo` on, so what a console is
// sent is made by the model, never copied from the program's output.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/screen_model.h"

namespace brellix {

class AnsiInterpreter {
 public:
  explicit AnsiInterpreter(ScreenModel& model) : model_(model) {}

  void Feed(std::string_view bytes, std::string* echo = nullptr);

 private:
  enum class State { kGround, kEscape, kCharset, kCsi, kString, kStringEscape };

  void Ground(std::uint8_t byte, std::string* echo);
  void Escape(std::uint8_t byte, std::string* echo);
  void Csi(std::uint8_t byte, std::string* echo);
  void Dispatch(char final, std::string* echo);
  // Takes an SGR sequence's parameters into the foreground state; returns the background.
  int Sgr();
  void Utf8(std::uint8_t byte, std::string* echo);
  void Glyph(std::uint8_t glyph, std::string* echo);
  int Param(std::size_t index, int fallback) const;

  ScreenModel& model_;
  State state_ = State::kGround;
  std::vector<int> params_;
  bool private_ = false;
  bool broken_ = false;
  std::size_t sequence_length_ = 0;
  std::string utf8_;  // the well-formed beginning of a UTF-8 character so far
  bool wrap_pending_ = false;
  bool bold_ = false;
  int base_foreground_ = kLightGrey;
  int saved_row_ = 0;
  int saved_column_ = 0;
};

}  // namespace brellix
