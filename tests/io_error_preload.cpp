// A fake of a disk that fails: loaded with LD_PRELOAD into a program under test, it makes fsync
// fail with EIO for every file whose name contains BRELLIX_FAIL_FSYNC (from the environment), as
// a disk does whose write-back fails. Everything else goes to the C library unchanged.
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" int fsync(int fd) {
  const char* pattern = getenv("BRELLIX_FAIL_FSYNC");
  if (pattern != nullptr && *pattern != '\0') {
    char link[64];
    char name[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t length = readlink(link, name, sizeof name - 1);
    if (length > 0) {
      name[length] = '\0';
      if (strstr(name, pattern) != nullptr) {
        errno = EIO;
        return -1;
      }
    }
  }
  int (*real)(int) = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
  return real(fd);
}
