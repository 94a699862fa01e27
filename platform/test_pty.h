// A pseudo-terminal pair for the platform's tests: the slave stands for the SysOp's terminal,
// the master for the person at it. Every read waits at most a bounded time.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <string_view>

namespace brellix {

class TestPty {
 public:
  TestPty() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0) {
      path_ = ptsname(master_);
      slave_ = open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    }
  }
  ~TestPty() {
    CloseMaster();
    if (slave_ >= 0) close(slave_);
  }
  TestPty(const TestPty&) = delete;
  TestPty& operator=(const TestPty&) = delete;

  bool ok() const { return master_ >= 0 && slave_ >= 0; }
  int master() const { return master_; }
  int slave() const { return slave_; }
  const std::string& path() const { return path_; }

  void CloseMaster() {
    if (master_ >= 0) close(master_);
    master_ = -1;
  }

  // Types `bytes` as the person at the terminal.
  void Type(std::string_view bytes) const {
    [[maybe_unused]] ssize_t ignored = write(master_, bytes.data(), bytes.size());
  }

  // What reached the terminal: waits up to a second for the first byte, then takes what follows
  // until the line has been quiet for a moment.
  std::string Shown() const {
    std::string got;
    int wait_ms = 1000;
    for (;;) {
      pollfd entry = {master_, POLLIN, 0};
      if (poll(&entry, 1, wait_ms) != 1) return got;
      char buffer[4096];
      ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) return got;
      got.append(buffer, static_cast<std::size_t>(n));
      wait_ms = 50;
    }
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string path_;
};

}  // namespace brellix
