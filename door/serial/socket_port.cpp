#include "door/serial/socket_port.h"

#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace brellix {
namespace {

// How long the door waits for the peer to take what is still queued, at the start and the end.
constexpr std::chrono::milliseconds kDrainLimit{3000};

}  // namespace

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

int SocketPort::Open(const std::string& /*path*/) {
  if (const int error = CheckSocket(fd_)) return error;
  if (!offered_) {
    offered_ = true;
    SendOffer(kDrainLimit);
  }
  return 0;
}

void SocketPort::Close() {
  // Bytes still in a TCP socket's send queue would be lost if the door's end reset the
  // connection (a close with unread input does): wait until the peer has them. A local socket
  // hands its bytes straight to the peer's queue, where they stay readable.
  int domain = 0;
  socklen_t size = sizeof domain;
  if (getsockopt(fd_, SOL_SOCKET, SO_DOMAIN, &domain, &size) != 0 ||
      (domain != AF_INET && domain != AF_INET6)) {
    return;
  }
  const auto deadline = std::chrono::steady_clock::now() + kDrainLimit;
  int queued = 0;
  while (ioctl(fd_, SIOCOUTQ, &queued) == 0 && queued > 0 &&
         std::chrono::steady_clock::now() < deadline) {
    usleep(5000);
  }
}

}  // namespace brellix
