#include "door/serial/tty_settings.h"

// The kernel's own termios2 definitions; <termios.h> must not be included here.
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstring>

namespace brellix {
namespace {

static_assert(sizeof(termios2) <= sizeof(TtySettings::storage));

termios2 Unpack(const TtySettings& settings) {
  termios2 t;
  std::memcpy(&t, settings.storage.data(), sizeof t);
  return t;
}

int Get(int fd, termios2& t) { return ioctl(fd, TCGETS2, &t) == 0 ? 0 : errno; }

// TCSETSW2 lets the output drain first, so nothing already sent is cut off or garbled.
int SetAfterDrain(int fd, const termios2& t) {
  while (ioctl(fd, TCSETSW2, &t) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

struct SpeedCode {
  std::uint32_t speed;
  tcflag_t code;
};

constexpr SpeedCode kSpeedCodes[] = {
    {50, B50},       {75, B75},        {110, B110},   {134, B134},     {150, B150},
    {200, B200},     {300, B300},      {600, B600},   {1200, B1200},   {1800, B1800},
    {2400, B2400},   {4800, B4800},    {9600, B9600}, {19200, B19200}, {38400, B38400},
    {57600, B57600}, {115200, B115200}};

// The B-constant for a standard speed, so that readers of the old termios see it; BOTHER with
// the speed in c_ospeed for the rest.
tcflag_t CodeForSpeed(std::uint32_t speed) {
  for (const SpeedCode& c : kSpeedCodes) {
    if (c.speed == speed) return c.code;
  }
  return BOTHER;
}

}  // namespace

int SaveTtySettings(int fd, TtySettings& saved) {
  termios2 t;
  if (int error = Get(fd, t)) return error;
  saved.storage.fill(0);
  std::memcpy(saved.storage.data(), &t, sizeof t);
  return 0;
}

int RestoreTtySettings(int fd, const TtySettings& saved) {
  termios2 t = Unpack(saved);
  t.c_cflag &= ~static_cast<tcflag_t>(HUPCL);
  return SetAfterDrain(fd, t);
}

int SetRawLine(int fd, std::uint32_t speed) {
  termios2 t;
  if (int error = Get(fd, t)) return error;
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                      IXON | IXOFF | IXANY | INPCK | IUCLC | IMAXBEL);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS | HUPCL | CLOCAL |
                                      CBAUD | CIBAUD);
  t.c_cflag |= CS8 | CREAD | CodeForSpeed(speed);
  t.c_ispeed = speed;
  t.c_ospeed = speed;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  return SetAfterDrain(fd, t);
}

std::uint32_t TtyOutputSpeed(int fd) {
  termios2 t;
  if (Get(fd, t) != 0) return 0;
  if ((t.c_cflag & CBAUD) == BOTHER) return t.c_ospeed;
  for (const SpeedCode& c : kSpeedCodes) {
    if (c.code == (t.c_cflag & CBAUD)) return c.speed;
  }
  return 0;
}

}  // namespace brellix
