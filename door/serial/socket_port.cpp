#include "door/serial/socket_port.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace brellix {

int CheckSocket(int fd) {
  struct stat info;
  if (fd < 0 || fstat(fd, &info) != 0) return EBADF;
  return S_ISSOCK(info.st_mode) ? 0 : ENOTSOCK;
}

SocketPort::SocketPort(int fd) : StreamPort(TelnetFilter::Mode::kTelnet), fd_(fd) {
  SetDescriptors(fd, fd);
}

SocketPort::~SocketPort() {
  if (fd_ >= 0) close(fd_);
}

int SocketPort::Open(const std::string& /*path*/) { return CheckSocket(fd_); }

}  // namespace brellix
