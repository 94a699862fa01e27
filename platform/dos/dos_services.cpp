/*
 * Implements the door's local services directly on BIOS calls, port access and DOS calls. The beep
 * and the pause both take their timing from WaitTicks, which sleeps between interrupts. The
 * program runner shrinks the door's memory block before it calls DosExec, and reports on the
 * screen only when that call returns an error.
 */
#include "platform/dos/dos_services.h"

#include <cstdint>

#include "platform/dos/dos_calls.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/runtime.h"

extern "C" {
int DosExec(const char* name, void* parameter_block);
void DosBreakHandler();
void DosCriticalHandler();
}

namespace brellix {
namespace {

constexpr std::uint16_t kPitCommand = 0x43;
constexpr std::uint16_t kPitChannel2 = 0x42;
constexpr std::uint16_t kSystemControl = 0x61;
constexpr std::uint16_t kBeepDivisor = 1491;  // 1193180 / 1491 = 800 Hz
constexpr unsigned kBeepTicks = 5;
constexpr unsigned kBeepGapTicks = 1;
constexpr unsigned kMillisecondsPerTick = 55;

struct [[gnu::packed]] ExecBlock {
  std::uint16_t environment;  // 0: a copy of the door's
  std::uint16_t tail_offset, tail_segment;
  std::uint16_t fcb1_offset, fcb1_segment;
  std::uint16_t fcb2_offset, fcb2_segment;
};

// An empty command tail: no arguments.
const char kEmptyTail[] = {0, '\r'};

}  // namespace

// The first change may come almost at once, so a wait of 5 ticks lasts between 4 and 5 full tick
// periods.
void WaitTicks(unsigned ticks) {
  std::uint16_t last = dos::BiosTicks();
  while (ticks > 0) {
    dos::WaitForInterrupt();
    const std::uint16_t now = dos::BiosTicks();
    if (now != last) {
      last = now;
      --ticks;
    }
  }
}

std::string BiosKeyboard::Poll() {
  dos::Registers r;
  r.ax = 0x0100;
  // A set zero flag means no key; returning here avoids the AH=00h read below, which would wait.
  if (dos::Int16(r)) return "";
  r.ax = 0x0000;
  dos::Int16(r);
  const char ascii = static_cast<char>(r.ax & 0xFF);
  if (ascii == 0) return std::string(1, '\0') + static_cast<char>(r.ax >> 8);
  return std::string(1, ascii);
}

void PitBeeper::Beep() {
  // Selects channel 2, low byte then high byte, square wave; the divisor must follow in that
  // order, D3h then 05h for 1491.
  dos::OutByte(kPitCommand, 0xB6);
  dos::OutByte(kPitChannel2, kBeepDivisor & 0xFF);
  dos::OutByte(kPitChannel2, kBeepDivisor >> 8);
  const std::uint8_t control = dos::InByte(kSystemControl);
  // Bits 0 and 1 open the timer's gate and connect it to the speaker; the other bits go back as
  // read.
  dos::OutByte(kSystemControl, control | 0x03);
  WaitTicks(kBeepTicks);
  dos::OutByte(kSystemControl, control & 0xFC);
  WaitTicks(kBeepGapTicks);
}

void TickPauser::Pause(std::chrono::milliseconds length) {
  const auto ms = length.count() < 0 ? 0 : static_cast<unsigned long>(length.count());
  // Rounds up: 250 ms gives (250 + 54) / 55 = 5 ticks.
  const unsigned long ticks = (ms + kMillisecondsPerTick - 1) / kMillisecondsPerTick;
  WaitTicks(ticks == 0 ? 1 : static_cast<unsigned>(ticks));
}

void HaltInputWait::WaitForInput() { dos::WaitForInterrupt(); }

void DosProgramRunner::Run(const std::string& name) {
  // The door keeps its one segment; everything above goes back to DOS for the child.
  dos::Registers r;
  // AH=4Ah resizes the block named by ES, so ES is loaded from DS around the call and then
  // restored.
  r.ax = 0x4A00;
  r.bx = static_cast<std::uint16_t>(dos::ProgramParagraphs());
  asm volatile(
      "pushw %%es\n\t"
      "movw %%ds, %%dx\n\t"
      "movw %%dx, %%es\n\t"
      "int $0x21\n\t"
      "popw %%es"
      : "+a"(r.ax), "+b"(r.bx)
      :
      : "dx", "memory", "cc");
  const std::uint16_t segment = dos::FarSegment();
  // Offsets 5Ch and 6Ch are the two default FCBs in the door's own program segment prefix.
  ExecBlock block = {0, dos::Offset(kEmptyTail), segment, 0x5C, segment, 0x6C, segment};
  const int error = DosExec(name.c_str(), &block);
  if (error != 0) {
    screen_.PrintGlyphs(program_);
    screen_.PrintGlyphs(": ");
    screen_.PrintGlyphs(name);
    screen_.PrintGlyphs(": cannot start: ");
    screen_.PrintGlyphs(DosErrorText(static_cast<unsigned>(error)));
    // Goes through Print, since PrintGlyphs would draw CR and LF as glyphs.
    screen_.Print("\r\n");
  }
}

void InstallBreakGuards() {
  const std::uint16_t segment = dos::FarSegment();
  dos::SetVector(0x23, {dos::Offset(reinterpret_cast<const void*>(&DosBreakHandler)), segment});
  dos::SetVector(0x24, {dos::Offset(reinterpret_cast<const void*>(&DosCriticalHandler)), segment});
}

}  // namespace brellix
