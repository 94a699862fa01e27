/*
 * The start-up, the C memory functions, the heap and the library's failure hooks of a DOS program.
 * DosStart runs the static constructors, then DosMain, and hands its result to DOS. Operator new
 * and delete go to Allocate and Release, which share one address-ordered list, free_list, set up
 * by HeapStart at first use, so a static constructor can already allocate. Failures end in
 * DosFatal, so no caller sees a null pointer or an exception from here.
 */
#include "platform/dos/runtime.h"

#include <cstdint>
#include <new>
#include <string>

#include "platform/dos/dos_calls.h"

extern "C" {
extern char __heap_start[];
extern char __heap_end[];
extern char __stack_top[];
using Constructor = void (*)();
extern Constructor __init_array_start[];
extern Constructor __init_array_end[];
}

// The library's string is instantiated here once: its extern template declarations expect the
// instantiation in the shared library, which a DOS program does not have.
template class std::basic_string<char>;

extern "C" {

void* memcpy(void* to, const void* from, std::size_t count) {
  auto* d = static_cast<unsigned char*>(to);
  const auto* s = static_cast<const unsigned char*>(from);
  while (count-- != 0) *d++ = *s++;
  return to;
}

void* memmove(void* to, const void* from, std::size_t count) {
  auto* d = static_cast<unsigned char*>(to);
  const auto* s = static_cast<const unsigned char*>(from);
  // Overlapping ranges decide the direction: with `to` one byte above `from`, a forward copy would
  // overwrite the second source byte before reading it, so that case runs from the end down.
  if (d < s) {
    while (count-- != 0) *d++ = *s++;
  } else {
    while (count != 0) {
      --count;
      d[count] = s[count];
    }
  }
  return to;
}

void* memset(void* to, int value, std::size_t count) {
  auto* d = static_cast<unsigned char*>(to);
  while (count-- != 0) *d++ = static_cast<unsigned char>(value);
  return to;
}

int memcmp(const void* a, const void* b, std::size_t count) {
  const auto* x = static_cast<const unsigned char*>(a);
  const auto* y = static_cast<const unsigned char*>(b);
  for (; count != 0; --count, ++x, ++y) {
    // Compared as unsigned bytes, so 0x80 sorts above 0x7F.
    if (*x != *y) return *x < *y ? -1 : 1;
  }
  return 0;
}

void* memchr(const void* from, int value, std::size_t count) {
  const auto* s = static_cast<const unsigned char*>(from);
  for (; count != 0; --count, ++s) {
    if (*s == static_cast<unsigned char>(value)) return const_cast<unsigned char*>(s);
  }
  return nullptr;
}

std::size_t strlen(const char* text) {
  std::size_t length = 0;
  while (text[length] != '\0') ++length;
  return length;
}

// Static objects are never destroyed: the program ends through DOS.
void* __dso_handle = nullptr;
int __cxa_atexit(void (*)(void*), void*, void*) { return 0; }
void __cxa_pure_virtual() { DosFatal("pure virtual call"); }

[[noreturn]] void DosStart() {
  for (Constructor* c = __init_array_start; c != __init_array_end; ++c) (*c)();
  // Only the low byte of the result survives: 256 becomes 0.
  brellix::dos::Exit(static_cast<std::uint8_t>(DosMain()));
}

}  // extern "C"

namespace {

// A heap block: its size in bytes (header included, a multiple of 4) and, while free, the next
// free block in address order.
struct Block {
  std::size_t size;
  Block* next;
};

// Only the size stays in front of a block in use; the bytes of `next` belong to the caller until
// Release links the block again.
constexpr std::size_t kHeader = sizeof(std::size_t);
constexpr std::size_t kSmallest = sizeof(Block);

Block* free_list = nullptr;
bool heap_ready = false;

void HeapStart() {
  auto* first = reinterpret_cast<Block*>(__heap_start);
  first->size = static_cast<std::size_t>(__heap_end - __heap_start) & ~std::size_t{3};
  first->next = nullptr;
  free_list = first;
  heap_ready = true;
}

void* Allocate(std::size_t bytes) {
  if (!heap_ready) HeapStart();
  // Header added, then rounded up to a multiple of 4: with a 4-byte size_t, 10 bytes need 16, and
  // 0 bytes need 4, raised to 8 so that the block can hold a Block once freed.
  std::size_t need = (bytes + kHeader + 3) & ~std::size_t{3};
  if (need < kSmallest) need = kSmallest;
  // A huge request wraps round to a small `need`; this catches it before a far too small block is
  // given out.
  if (need < bytes) DosFatal("out of memory");
  // `link` is the pointer that leads to the block, so the head and a later block are unlinked
  // alike.
  for (Block** link = &free_list; *link != nullptr; link = &(*link)->next) {
    Block* block = *link;
    if (block->size < need) continue;
    // A remainder too small for a Block stays with the allocation: 20 bytes free for a need of 16
    // go out whole, still marked 20, so Release gets them all back.
    if (block->size - need >= kSmallest) {
      auto* rest = reinterpret_cast<Block*>(reinterpret_cast<char*>(block) + need);
      rest->size = block->size - need;
      rest->next = block->next;
      block->size = need;
      *link = rest;
    } else {
      *link = block->next;
    }
    return reinterpret_cast<char*>(block) + kHeader;
  }
  DosFatal("out of memory");
}

void Release(void* pointer) {
  if (pointer == nullptr) return;
  auto* block = reinterpret_cast<Block*>(static_cast<char*>(pointer) - kHeader);
  Block* before = nullptr;
  Block* after = free_list;
  while (after != nullptr && after < block) {
    before = after;
    after = after->next;
  }
  block->next = after;
  // Merged with the block after it first, so that a merge with the one before takes in the joined
  // size and link.
  if (after != nullptr &&
      reinterpret_cast<char*>(block) + block->size == reinterpret_cast<char*>(after)) {
    block->size += after->size;
    block->next = after->next;
  }
  if (before == nullptr) {
    free_list = block;
  } else {
    before->next = block;
    if (reinterpret_cast<char*>(before) + before->size == reinterpret_cast<char*>(block)) {
      before->size += block->size;
      before->next = block->next;
    }
  }
}

}  // namespace

void* operator new(std::size_t bytes) { return Allocate(bytes); }
void* operator new[](std::size_t bytes) { return Allocate(bytes); }
void operator delete(void* pointer) noexcept { Release(pointer); }
void operator delete[](void* pointer) noexcept { Release(pointer); }
// The size passed in is not needed: the header holds the block's own.
void operator delete(void* pointer, std::size_t) noexcept { Release(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { Release(pointer); }

namespace std {

void __throw_bad_alloc() { DosFatal("out of memory"); }
void __throw_bad_array_new_length() { DosFatal("out of memory"); }
void __throw_length_error(const char* what) { DosFatal(what); }
void __throw_logic_error(const char* what) { DosFatal(what); }
void __throw_out_of_range(const char* what) { DosFatal(what); }
// The format goes on as it is; the arguments after it are not read.
void __throw_out_of_range_fmt(const char* what, ...) { DosFatal(what); }
void __throw_invalid_argument(const char* what) { DosFatal(what); }
void __throw_bad_function_call() { DosFatal("bad function call"); }

}  // namespace std

namespace brellix::dos {

std::size_t HeapFree() {
  if (!heap_ready) HeapStart();
  std::size_t total = 0;
  // Headers count too, and the total may be in pieces, so one request of this size can fail.
  for (Block* block = free_list; block != nullptr; block = block->next) total += block->size;
  return total;
}

std::size_t ProgramParagraphs() {
  // Rounded up, plus one paragraph: a top at 0x1000 gives 257, at 0x1001 258.
  return (static_cast<std::size_t>(reinterpret_cast<std::uintptr_t>(__stack_top)) + 16 + 15) / 16;
}

}  // namespace brellix::dos
