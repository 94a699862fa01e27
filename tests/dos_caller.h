// The caller of a DOS door test: a TCP client on the port where DOSBox's modem takes calls.
//
// Connect retries until DOSBox listens (or the time is up). Expect waits, at most the given
// seconds, until `text` has arrived after the cursor, and moves the cursor past it. Every wait
// is bounded; nothing here blocks longer than it is told.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <thread>

namespace brellix::e2e {

// A TCP port that nothing listens on right now, below the range the kernel hands out as the
// local ends of connections: DOSBox binds it only after it has started, and a port from that
// range could meanwhile become the local end of any connection on the machine (or of the test's
// own connect, which would then reach itself), leaving the modem with no port to answer on.
inline int FreeTcpPort() {
  int low = 32768;
  if (std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range"); !(range >> low)) low = 32768;
  constexpr int kLowest = 10000;
  std::mt19937 pick(std::random_device{}());
  for (int tries = 0; tries < 200 && low > kLowest; ++tries) {
    const int port = std::uniform_int_distribution<int>(kLowest, low - 1)(pick);
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) break;
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool free = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    if (free) return port;
  }
  return 0;
}

class ModemCaller {
 public:
  using Clock = std::chrono::steady_clock;

  explicit ModemCaller(int port) : port_(port) {}
  ~ModemCaller() { Close(); }
  ModemCaller(const ModemCaller&) = delete;
  ModemCaller& operator=(const ModemCaller&) = delete;

  bool Connect(int seconds) {
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < end) {
      fd_ = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in address = {};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      address.sin_port = htons(static_cast<std::uint16_t>(port_));
      if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return true;
      close(fd_);
      fd_ = -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  // Waits until `text` has arrived after the cursor; true and the cursor past it when it has.
  bool Expect(std::string_view text, int seconds = 30) {
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    for (;;) {
      const std::size_t at = received_.find(text, cursor_);
      if (at != std::string::npos) {
        cursor_ = at + text.size();
        return true;
      }
      if (closed_ || Clock::now() >= end || !ReadSome(end)) return false;
    }
  }

  // Reads until the far end closes the connection (the DOSBox session is over).
  bool ExpectClosed(int seconds = 30) {
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    while (!closed_ && Clock::now() < end) ReadSome(end);
    return closed_;
  }

  bool Send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t sent = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
  }

  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

  const std::string& received() const { return received_; }
  std::size_t cursor() const { return cursor_; }
  std::string Since(std::size_t mark) const { return received_.substr(mark, cursor_ - mark); }

 private:
  bool ReadSome(Clock::time_point end) {
    if (fd_ < 0) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    pollfd p = {fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count() > 0 ? left.count() : 0)) <= 0) return false;
    char buffer[4096];
    const ssize_t got = recv(fd_, buffer, sizeof buffer, 0);
    if (got <= 0) {
      closed_ = true;
      return false;
    }
    received_.append(buffer, static_cast<std::size_t>(got));
    return true;
  }

  int port_;
  int fd_ = -1;
  bool closed_ = false;
  std::string received_;
  std::size_t cursor_ = 0;
};

}  // namespace brellix::e2e
