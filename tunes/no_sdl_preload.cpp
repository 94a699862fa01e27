// A machine without SDL2, for a program under test: loaded with LD_PRELOAD, it makes every dlopen
// of a library whose name holds "SDL2" fail, as on a server where libsdl2 is not installed.
// Every other dlopen goes to the C library unchanged.
#include <dlfcn.h>

#include <cstring>

extern "C" void* dlopen(const char* file, int mode) {
  if (file != nullptr && std::strstr(file, "SDL2") != nullptr) return nullptr;
  using Open = void* (*)(const char*, int);
  static const Open real = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "dlopen"));
  return real(file, mode);
}
