/*
 * Points the two DOS vectors at the program's handlers; code and data share one segment, so the DS
 * value serves for both.
 */
#include "platform/dos/break_guards.h"

#include "platform/dos/dos_calls.h"

extern "C" {
void DosBreakHandler();
void DosCriticalHandler();
}

namespace brellix {

void InstallBreakGuards() {
  const std::uint16_t segment = dos::FarSegment();
  dos::SetVector(0x23, {dos::Offset(reinterpret_cast<const void*>(&DosBreakHandler)), segment});
  dos::SetVector(0x24, {dos::Offset(reinterpret_cast<const void*>(&DosCriticalHandler)), segment});
}

}  // namespace brellix
