// The PC's 80 by 25 text console for the tune player, on the terminal at standard output.
//
// Rows 0-24 and columns 0-79 are the PC's; they sit at the terminal's top left whatever its real
// size. ClearScreen erases the whole terminal (a taller or wider one keeps no stale text below or
// beside the PC's screen) and blanks those 25 rows of 80 cells in light grey on black. SetCursor
// moves to a row and column. PrintDollarText writes bytes up to the first "$" as their CP437 glyphs
// (Cp437Glyph: control bytes are drawn as symbols, never obeyed) and wraps after column 79 by
// placing the cursor at the next row itself, so the terminal's own autowrap and width never
// matter; past row 24 the 25 rows scroll up by one. When the descriptor is not a terminal only
// the text goes out, a line end at each wrap.
//
// KeyWaiting and ReadKeyNoEcho are DOS's console input over a Keyboard: a key that KeyWaiting
// has seen is kept until it is read. An extended key (0 and a scan code) reads as 0 and then its
// scan code, as on DOS. ReadKeyNoEcho waits for a key when none is waiting, sleeping between
// polls, and ends the program when an end signal arrives meanwhile.
//
// Output is one write loop per call that survives EINTR and partial writes; once the terminal
// has gone (EIO, EPIPE) output is dropped. The colours are reset when the console goes away.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/keyboard.h"

namespace brellix {

inline constexpr int kConsoleRows = 25;
inline constexpr int kConsoleColumns = 80;

class PcConsole {
 public:
  explicit PcConsole(Keyboard& keyboard, int fd = 1);
  ~PcConsole();
  PcConsole(const PcConsole&) = delete;
  PcConsole& operator=(const PcConsole&) = delete;

  void ClearScreen();
  void SetCursor(int row, int column);
  void PrintDollarText(std::span<const std::uint8_t> text);
  std::uint8_t KeyWaiting();
  std::uint8_t ReadKeyNoEcho();

  int row() const { return row_; }
  int column() const { return column_; }

 private:
  void Write(const std::string& bytes);
  std::string MoveTo(int row, int column) const;

  Keyboard& keyboard_;
  int fd_;
  bool terminal_;
  bool gone_ = false;
  bool colored_ = false;
  int row_ = 0;
  int column_ = 0;
  std::string pending_key_;
};

}  // namespace brellix
