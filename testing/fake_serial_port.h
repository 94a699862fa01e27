// A serial device for tests of the serial kit: records what the kit does with it and lets a test
// play the caller and the line.
//
// Arrive() makes bytes come in (Read hands them out in chunks of at most the kit's buffer);
// HangUp() makes the line hang up as a pseudo-terminal's other side would (Read and WriteSome
// report kHangUp from then on); SetDcd(false) drops the carrier of a line with modem lines
// (CarrierUp gives false, nothing else changes). Sent bytes collect in sent(); a test can cap
// each WriteSome at a few bytes, and end the line after a number of sent bytes: by a hang-up, by
// the peer no longer taking anything (WriteSome then times out at once, without waiting), or by
// DCD dropping (the line still takes bytes). WaitUntilIdle() waits, with a bound, until the reader
// is back in Read with nothing left to hand out, so every chunk before it has been handed to the
// kit. Read blocks in poll on an eventfd of its own and the kit's wake descriptor, like the real
// port.
#pragma once

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "door/serial/serial_port.h"

namespace brellix::testing {

class FakeSerialPort : public SerialPort {
 public:
  enum class LineEnd { kHangUp, kStall, kDropDcd };

  FakeSerialPort() : ready_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  FakeSerialPort(const FakeSerialPort&) = delete;
  FakeSerialPort& operator=(const FakeSerialPort&) = delete;
  ~FakeSerialPort() override { close(ready_fd_); }

  // --- What the kit calls.

  int Open(const std::string& path) override {
    std::lock_guard lock(mutex_);
    opened_paths_.push_back(path);
    if (open_error_ == 0) is_open_ = true;
    return open_error_;
  }

  int Configure(std::uint32_t line_speed) override {
    std::lock_guard lock(mutex_);
    speeds_.push_back(line_speed);
    return configure_error_;
  }

  void Close() override {
    std::lock_guard lock(mutex_);
    ++closes_;
    is_open_ = false;
  }

  ReadResult Read(std::span<std::uint8_t> buffer, int wake_fd) override {
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        if (hung_up_) return {ReadStatus::kHangUp, 0};
        if (!incoming_.empty()) {
          const std::size_t count = std::min(buffer.size(), incoming_.size());
          std::copy_n(incoming_.begin(), count, buffer.begin());
          incoming_.erase(incoming_.begin(), incoming_.begin() + count);
          return {ReadStatus::kData, count};
        }
        idle_ = true;
      }
      idle_changed_.notify_all();
      pollfd fds[2] = {{ready_fd_, POLLIN, 0}, {wake_fd, POLLIN, 0}};
      poll(fds, 2, -1);
      {
        std::lock_guard lock(mutex_);
        idle_ = false;
      }
      if (fds[1].revents != 0) return {ReadStatus::kWoken, 0};
      std::uint64_t count;
      [[maybe_unused]] const ssize_t n = read(ready_fd_, &count, sizeof count);
    }
  }

  WriteResult WriteSome(std::string_view bytes, std::chrono::milliseconds timeout,
                        int /*wake_fd*/) override {
    std::lock_guard lock(mutex_);
    ++write_calls_;
    timeouts_.push_back(timeout);
    if (hung_up_) return {WriteStatus::kHangUp, 0};
    const std::size_t room = end_after_ - std::min(end_after_, sent_.size());
    if (room == 0) {
      if (line_end_ == LineEnd::kHangUp) {
        hung_up_ = true;
        Bump();
        return {WriteStatus::kHangUp, 0};
      }
      if (line_end_ == LineEnd::kStall) return {WriteStatus::kTimedOut, 0};
    }
    const std::size_t count = std::min({bytes.size(), room == 0 ? bytes.size() : room, max_write_});
    sent_.append(bytes.substr(0, count));
    if (line_end_ == LineEnd::kDropDcd && sent_.size() >= end_after_) dcd_ = false;
    return {WriteStatus::kSent, count};
  }

  bool CarrierUp() override {
    std::lock_guard lock(mutex_);
    return dcd_;
  }

  // --- What a test does.

  void Arrive(std::string_view bytes) {
    std::lock_guard lock(mutex_);
    incoming_.insert(incoming_.end(), bytes.begin(), bytes.end());
    idle_ = false;
    Bump();
  }

  void HangUp() {
    std::lock_guard lock(mutex_);
    hung_up_ = true;
    Bump();
  }

  void SetDcd(bool up) {
    std::lock_guard lock(mutex_);
    dcd_ = up;
  }

  void FailOpenWith(int error) {
    std::lock_guard lock(mutex_);
    open_error_ = error;
  }

  void FailConfigureWith(int error) {
    std::lock_guard lock(mutex_);
    configure_error_ = error;
  }

  // Each WriteSome takes at most `count` bytes.
  void LimitEachWrite(std::size_t count) {
    std::lock_guard lock(mutex_);
    max_write_ = count;
  }

  // After `count` bytes in all, the line ends as `how` says.
  void EndLineAfterSending(std::size_t count, LineEnd how) {
    std::lock_guard lock(mutex_);
    end_after_ = count;
    line_end_ = how;
  }

  bool WaitUntilIdle(std::chrono::milliseconds bound = std::chrono::seconds(5)) {
    std::unique_lock lock(mutex_);
    return idle_changed_.wait_for(lock, bound, [this] { return idle_ && incoming_.empty(); });
  }

  std::string sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
  }
  std::vector<std::string> opened_paths() const {
    std::lock_guard lock(mutex_);
    return opened_paths_;
  }
  std::vector<std::uint32_t> speeds() const {
    std::lock_guard lock(mutex_);
    return speeds_;
  }
  std::vector<std::chrono::milliseconds> timeouts() const {
    std::lock_guard lock(mutex_);
    return timeouts_;
  }
  int closes() const {
    std::lock_guard lock(mutex_);
    return closes_;
  }
  bool is_open() const {
    std::lock_guard lock(mutex_);
    return is_open_;
  }
  int write_calls() const {
    std::lock_guard lock(mutex_);
    return write_calls_;
  }

 private:
  void Bump() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(ready_fd_, &one, sizeof one);
  }

  const int ready_fd_;
  mutable std::mutex mutex_;
  std::condition_variable idle_changed_;
  std::deque<std::uint8_t> incoming_;
  bool idle_ = false;
  bool hung_up_ = false;
  bool dcd_ = true;
  bool is_open_ = false;
  int open_error_ = 0;
  int configure_error_ = 0;
  std::size_t max_write_ = std::numeric_limits<std::size_t>::max();
  std::size_t end_after_ = std::numeric_limits<std::size_t>::max();
  LineEnd line_end_ = LineEnd::kHangUp;
  std::string sent_;
  std::vector<std::string> opened_paths_;
  std::vector<std::uint32_t> speeds_;
  std::vector<std::chrono::milliseconds> timeouts_;
  int closes_ = 0;
  int write_calls_ = 0;
};

}  // namespace brellix::testing
