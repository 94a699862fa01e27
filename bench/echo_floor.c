/* echo_floor: the least a door can do on a line, as the floor under door_bench's figures.
 *
 *   echo_floor [DEVICE]
 *
 * Opens DEVICE (standard input when none is given), sets it raw, writes one byte and then
 * echoes every byte it reads, one read and one write per key, until the line hangs up. One
 * thread, no buffering, no library beyond the C library: the start, the echo and the memory
 * of any door on this machine can only be above these. */
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

int main(int argc, char** argv) {
  const int fd = argc > 1 ? open(argv[1], O_RDWR | O_NOCTTY) : 0;
  struct termios raw;
  unsigned char byte = '>';
  if (fd < 0 || tcgetattr(fd, &raw) != 0) return 1;
  cfmakeraw(&raw);
  if (tcsetattr(fd, TCSANOW, &raw) != 0 || write(fd, &byte, 1) != 1) return 1;
  while (read(fd, &byte, 1) == 1) {
    if (write(fd, &byte, 1) != 1) return 1;
  }
  return 0;
}
