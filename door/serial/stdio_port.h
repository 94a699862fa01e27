// StdioPort: the caller's line on standard input and output, as a BBS hands a door its caller
// (the slave of a pseudo-terminal, cooked with echo; pipes; a socket from inetd).
//
// TakeStandardIo() moves the caller off descriptors 0 and 1 onto descriptors of the port's own
// (close-on-exec, and non-blocking where the terminal or pipe can be opened anew, so that no
// one else's descriptor changes), then points 0, 1 and 2 at /dev/null: nothing the door, a
// library or a child program writes to standard output or error can reach the caller, and no
// child reads the caller's keys. The constructor takes descriptors it owns from then on.
//
// Open() (the path is only a name) puts each terminal among the two descriptors in raw mode:
// no echo, no line editing, no signals from the caller's keys, no flow control, no CR or LF
// translation either way, 8-bit bytes; Close() puts back exactly the settings Open() found, and
// so does the destructor on any way out. Input has the telnet end of line made one CR. A
// hang-up is a read giving EOF or EIO (SIGHUP is the door's end signal, seen elsewhere).
// Open() returns 0 or the errno value of a terminal that cannot be set.
#pragma once

#include <termios.h>

#include <memory>
#include <string>
#include <vector>

#include "door/serial/stream_port.h"

namespace brellix {

class StdioPort : public StreamPort {
 public:
  StdioPort(int in_fd, int out_fd);
  ~StdioPort() override;
  StdioPort(const StdioPort&) = delete;
  StdioPort& operator=(const StdioPort&) = delete;

  // The port over what descriptors 0 and 1 were; on failure null and `error` set.
  static std::unique_ptr<StdioPort> TakeStandardIo(int& error);

  int Open(const std::string& path) override;
  void Close() override;

 private:
  struct SavedTerminal {
    int fd;
    termios settings;
  };

  int in_fd_;
  int out_fd_;
  std::vector<SavedTerminal> saved_;
};

// Points descriptors 0, 1 and 2 at /dev/null; 0 or an errno value.
int PointStandardIoAtNull();

}  // namespace brellix
