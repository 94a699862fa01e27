/*
 * Polls the keyboard BIOS, looking with AH=01h first because AH=00h, which takes the key out,
 * would wait for one.
 */
#include "platform/dos/bios_keyboard.h"

#include "platform/dos/dos_calls.h"

namespace brellix {

std::string BiosKeyboard::Poll() {
  dos::Registers r;
  r.ax = 0x0100;
  if (dos::Int16(r)) return "";
  r.ax = 0x0000;
  dos::Int16(r);
  const char ascii = static_cast<char>(r.ax & 0xFF);
  if (ascii == 0) return std::string(1, '\0') + static_cast<char>(r.ax >> 8);
  return std::string(1, ascii);
}

}  // namespace brellix
