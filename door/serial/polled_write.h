// PolledWrite: the wait for room and the send that every port's WriteSome shares.
//
// Waits in poll() up to `timeout` (measured from the call) until `fd` has room for output or
// `wake_fd` (may be -1: none) becomes readable, then calls `send` to put out what fits; `send`
// returns as write() does. Gives kWoken when the wake descriptor is readable first (it is never
// read), kTimedOut when the time runs out with no room, kSent with what `send` took (at least
// one byte), and kHangUp when poll() reports the descriptor hung up, in error or not open, or
// when poll() or `send` fail. EINTR, EAGAIN and EWOULDBLOCK are no failure: it waits again,
// within the same time. It returns after the first send that takes anything and never waits
// past `timeout` (a `send` that blocks aside). With `send_first` (for a descriptor that never
// blocks) it sends before it waits, and waits only when that took nothing: a line with room
// costs one system call per piece; the wake descriptor is then looked at only when it waits.
// With an `input_fd` (may be -1: none) it gives kInput when that descriptor has input to read,
// or hangs up, while there is no room: the caller reads it and sends again.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>

#include "door/serial/serial_port.h"

namespace brellix {

SerialPort::WriteResult PolledWrite(int fd, std::chrono::milliseconds timeout, int wake_fd,
                                    const std::function<ssize_t()>& send, bool send_first = false,
                                    int input_fd = -1);

}  // namespace brellix
