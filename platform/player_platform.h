// What the tune player asks of the machine it runs on, and nothing more.
//
// These are the PC and DOS services the player uses: the screen for its banner, the keyboard
// for the key that cuts a tune short, the end of the program with its exit status, channel 2 of
// the interval timer and port 61h for the speaker, and the user timer-tick vector, which the
// player replaces for the one to two ticks of its calibration. One more operation stands for
// the processor running the player's busy loop: `RunLoop(n)` is n iterations of it, and on this
// machine one iteration takes one timer clock. Ticks fall due only while the loop runs, and the
// handler in the tick vector is called synchronously from inside `RunLoop` ("in interrupt
// context"), never from another thread.
#pragma once

#include <cstdint>
#include <span>

namespace brellix {

// An entry of the interrupt table: a handler and what it works on. Two vectors are the same
// vector when both parts are equal.
struct TickVector {
  void (*handler)(void* context) = nullptr;
  void* context = nullptr;
  friend bool operator==(const TickVector&, const TickVector&) = default;
};

class PlayerPlatform {
 public:
  virtual ~PlayerPlatform() = default;

  // Blanks rows 0-24, columns 0-79, light grey on black.
  virtual void ClearScreen() = 0;
  virtual void SetCursor(int row, int column) = 0;
  // Writes the bytes of `text` up to, not including, the first "$" (all of it when there is
  // none) at the cursor; output past column 79 wraps to the next row.
  virtual void PrintDollarText(std::span<const std::uint8_t> text) = 0;
  // FFh when a character waits on the keyboard, 0 when none does; the character stays waiting.
  virtual std::uint8_t KeyWaiting() = 0;
  // Takes one character without echo: its code, or 0 for an extended key.
  virtual std::uint8_t ReadKeyNoEcho() = 0;
  // Ends the program with `status`; never returns.
  [[noreturn]] virtual void ExitProgram(std::uint8_t status) = 0;

  // Control word B6h to port 43h, then the divisor's low and high bytes to port 42h.
  virtual void SetTone(std::uint16_t divisor) = 0;
  // Port 61h OR 03h / AND FCh, the other bits as read.
  virtual void SpeakerOn() = 0;
  virtual void SpeakerOff() = 0;

  virtual TickVector ReadTickVector() = 0;
  virtual void WriteTickVector(TickVector vector) = 0;
  virtual void DisableInterrupts() = 0;
  virtual void EnableInterrupts() = 0;

  // `iterations` turns of the busy loop: the clock moves on by as many timer clocks.
  virtual void RunLoop(std::uint32_t iterations) = 0;
};

}  // namespace brellix
