/* echo_floor: the least a door can do on a line, as the floor under door_bench's figures.
 *
 *   echo_floor [DEVICE | --fd N]
 *
 * Opens DEVICE (standard input when none is given; descriptor N, a socket a BBS hands over,
 * with --fd), sets it raw when it is a terminal, writes one byte and then echoes every byte it
 * reads, one read and one write per key, until the line hangs up. One thread, no buffering, no
 * library beyond the C library: the start, the echo and the memory of any door on this machine
 * can only be above these. */
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

int main(int argc, char** argv) {
  int fd = 0;
  if (argc > 2 && strcmp(argv[1], "--fd") == 0) {
    fd = atoi(argv[2]);
  } else if (argc > 1) {
    fd = open(argv[1], O_RDWR | O_NOCTTY);
  }
  struct termios raw;
  unsigned char byte = '>';
  if (fd < 0) return 1;
  if (isatty(fd)) {
    if (tcgetattr(fd, &raw) != 0) return 1;
    cfmakeraw(&raw);
    if (tcsetattr(fd, TCSANOW, &raw) != 0) return 1;
  }
  if (write(fd, &byte, 1) != 1) return 1;
  while (read(fd, &byte, 1) == 1) {
    if (write(fd, &byte, 1) != 1) return 1;
  }
  return 0;
}
