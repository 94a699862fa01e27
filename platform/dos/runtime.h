// The freestanding run-time of the Brellix DOS programs: what the C++ library and the compiler
// expect from the system, supplied inside the program's own 64 KB segment.
//
// It provides memcpy, memmove, memset, memcmp, memchr and strlen; operator new and delete over a
// first-fit heap between the end of .bss and the stack (freed blocks are merged with free
// neighbours, so a door that builds and drops its menu texts for hours keeps a steady heap); the
// std::__throw_* functions the library calls on a broken precondition; and the start-up that runs
// the static constructors and calls DosMain. Whatever cannot go on (heap exhausted, a library
// precondition broken) calls DosFatal, which the program-end module supplies: it never returns.
#pragma once

#include <cstddef>

// The program's main, called once by the start-up; its result is the exit status.
int DosMain();

// Ends the program after an internal failure described by `what`.
extern "C" [[noreturn]] void DosFatal(const char* what);

namespace brellix::dos {

// Bytes of heap not in use (for tests and the size report).
std::size_t HeapFree();

// The paragraphs the program's memory block needs (PSP to the top of the stack), for giving the
// rest back to DOS before a program start.
std::size_t ProgramParagraphs();

}  // namespace brellix::dos
