// A tty's line settings, read and written through the kernel's termios2 calls so that any speed
// works, including those without a B-constant (14400).
//
// These functions are the only place that sees the kernel's termios2 layout (it cannot share a
// translation unit with <termios.h>); to everyone else TtySettings is an opaque copy. Each
// returns 0 or the errno value of the failed call; none of them opens or closes anything.
#pragma once

#include <array>
#include <cstdint>

namespace brellix {

struct TtySettings {
  alignas(8) std::array<unsigned char, 64> storage{};
};

// Copies the tty's present settings into `saved`.
int SaveTtySettings(int fd, TtySettings& saved);

// Waits until everything written has gone out, then puts `saved` back, except that HUPCL is
// cleared: the last close of the tty must never drop DTR and hang up the caller.
int RestoreTtySettings(int fd, const TtySettings& saved);

// After what was written has gone out: raw 8N1 at `speed` bits per second, receiver on, modem
// control on (CLOCAL off, so losing DCD hangs the tty up and wakes its reader), HUPCL off, no
// flow control, a read returning as soon as one byte is there.
int SetRawLine(int fd, std::uint32_t speed);

// The output speed the tty reports in bits per second, or 0 when it cannot be read.
std::uint32_t TtyOutputSpeed(int fd);

}  // namespace brellix
