// SocketPort: the caller's line on a socket the BBS handed down (a local TCP connection, or the
// caller's own telnet connection).
//
// The port owns the descriptor it is given (CheckSocket before). Open() (the path is only a
// name) checks that it is still an open socket and, the first time, asks the client for
// character mode: IAC WILL ECHO and IAC WILL SGA, which a stock telnet client takes as "the
// door echoes, send every key as it is typed" and a client that already agreed with the BBS
// lets pass. Close() waits, a few seconds at most, until the peer has taken everything sent,
// and leaves the connection alone (the BBS goes on using it after the door); the destructor
// closes only the door's descriptor. Input goes through the telnet filter: IAC commands and
// subnegotiations are taken out and option requests answered, IAC IAC is 255, the telnet end
// of line is one CR; output doubles every 255. A read of 0 (the caller gone) or a reset
// connection is the hang-up.
#pragma once

#include <string>

#include "door/serial/stream_port.h"

namespace brellix {

// 0 when `fd` is an open socket of this process; EBADF when it is not open, ENOTSOCK when it
// is something else.
int CheckSocket(int fd);

class SocketPort : public StreamPort {
 public:
  explicit SocketPort(int fd);
  ~SocketPort() override;
  SocketPort(const SocketPort&) = delete;
  SocketPort& operator=(const SocketPort&) = delete;

  int Open(const std::string& path) override;
  void Close() override;

 private:
  int fd_;
  bool offered_ = false;
};

}  // namespace brellix
