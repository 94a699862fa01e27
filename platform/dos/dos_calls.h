// The DOS and PC BIOS services the Brellix DOS programs use, one inline function each.
//
// Every function here is a thin wrapper around one software interrupt or one port access; none
// keeps state, none ends the program. DOS calls give the DOS error code (0 on success) where the
// call can fail. Pointers are offsets in the program's one segment, which DS, ES and SS all
// name; FarSegment() gives that segment for the calls that take far pointers.
#pragma once

#include <cstdint>

namespace brellix::dos {

struct Registers {
  std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0;
};

// INT 21h with the given registers; false when DOS reports failure (carry set).
inline bool Int21(Registers& r) {
  bool carry;
  asm volatile("int $0x21"
               : "=@ccc"(carry), "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "+S"(r.si),
                 "+D"(r.di)
               :
               : "memory");
  return !carry;
}

inline std::uint16_t FarSegment() {
  std::uint16_t segment;
  asm volatile("movw %%ds, %0" : "=r"(segment));
  return segment;
}

inline std::uint16_t Offset(const void* pointer) {
  return static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

inline std::uint8_t InByte(std::uint16_t port) {
  std::uint8_t value;
  asm volatile("inb %1, %0" : "=a"(value) : "Nd"(port));
  return value;
}

inline void OutByte(std::uint16_t port, std::uint8_t value) {
  asm volatile("outb %0, %1" : : "a"(value), "Nd"(port));
}

inline void DisableInterrupts() { asm volatile("cli" ::: "memory"); }
inline void EnableInterrupts() { asm volatile("sti" ::: "memory"); }
// Sleeps until the next interrupt (the timer tick at the latest).
inline void WaitForInterrupt() { asm volatile("sti\n\thlt" ::: "memory"); }

// A word in low memory (segment 0), such as the BIOS tick count at 0000:046Ch.
inline std::uint16_t ReadLowWord(std::uint16_t offset) {
  std::uint16_t value;
  asm volatile(
      "pushw %%es\n\t"
      "xorw %%ax, %%ax\n\t"
      "movw %%ax, %%es\n\t"
      "movw %%es:(%%bx), %%ax\n\t"
      "popw %%es"
      : "=&a"(value)
      : "b"(offset)
      : "memory");
  return value;
}

// The BIOS tick count's low word: 18.2 ticks a second.
inline std::uint16_t BiosTicks() { return ReadLowWord(0x046C); }

// INT 10h, the video BIOS.
inline void Int10(Registers& r) {
  asm volatile("pushl %%ebp\n\tint $0x10\n\tpopl %%ebp"
               : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "+S"(r.si), "+D"(r.di)
               :
               : "memory", "cc");
}

// INT 16h, the keyboard BIOS; gives the zero flag (set: no key waiting for AH=01h).
inline bool Int16(Registers& r) {
  bool zero;
  asm volatile("int $0x16" : "=@ccz"(zero), "+a"(r.ax) : : "memory");
  return zero;
}

// Interrupt vector `number` as segment:offset, read and set through DOS.
struct FarPointer {
  std::uint16_t offset = 0;
  std::uint16_t segment = 0;
  bool operator==(const FarPointer&) const = default;
};

inline FarPointer GetVector(std::uint8_t number) {
  FarPointer vector;
  asm volatile(
      "pushw %%es\n\t"
      "int $0x21\n\t"
      "movw %%es, %%dx\n\t"
      "popw %%es"
      : "=b"(vector.offset), "=d"(vector.segment)
      : "a"(static_cast<std::uint16_t>(0x3500 | number))
      : "memory");
  return vector;
}

inline void SetVector(std::uint8_t number, FarPointer vector) {
  asm volatile(
      "pushw %%ds\n\t"
      "movw %%cx, %%ds\n\t"
      "int $0x21\n\t"
      "popw %%ds"
      :
      : "a"(static_cast<std::uint16_t>(0x2500 | number)), "d"(vector.offset), "c"(vector.segment)
      : "memory");
}

// Ends the program with `status` (INT 21h AH=4Ch).
[[noreturn]] inline void Exit(std::uint8_t status) {
  asm volatile("int $0x21" : : "a"(static_cast<std::uint16_t>(0x4C00 | status)));
  __builtin_unreachable();
}

}  // namespace brellix::dos
