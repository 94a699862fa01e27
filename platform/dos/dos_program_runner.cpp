#include "platform/dos/dos_program_runner.h"

#include <cstdint>

#include "platform/dos/dos_calls.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/runtime.h"

extern "C" int DosExec(const char* name, void* parameter_block);

namespace brellix {
namespace {

struct [[gnu::packed]] ExecBlock {
  std::uint16_t environment;  // 0: a copy of the door's
  std::uint16_t tail_offset, tail_segment;
  std::uint16_t fcb1_offset, fcb1_segment;
  std::uint16_t fcb2_offset, fcb2_segment;
};

// An empty command tail: no arguments.
const char kEmptyTail[] = {0, '\r'};

}  // namespace

void DosProgramRunner::Run(const std::string& name) {
  // The door keeps its one segment; everything above goes back to DOS for the child.
  dos::Registers r;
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
  ExecBlock block = {0, dos::Offset(kEmptyTail), segment, 0x5C, segment, 0x6C, segment};
  const int error = DosExec(name.c_str(), &block);
  if (error != 0) {
    screen_.PrintGlyphs(program_);
    screen_.PrintGlyphs(": ");
    screen_.PrintGlyphs(name);
    screen_.PrintGlyphs(": cannot start: ");
    screen_.PrintGlyphs(DosErrorText(static_cast<unsigned>(error)));
    screen_.Print("\r\n");
  }
}

}  // namespace brellix
