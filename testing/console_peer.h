// A console on the other end of a door's console socket, for tests and the bench: connects,
// sends requests and keys, and keeps what the door sent, both as bytes and as the screen those
// bytes draw. Every wait is bounded.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "console/ansi_interpreter.h"
#include "console/console_socket.h"
#include "console/screen_model.h"

namespace brellix {

class ConsolePeer {
 public:
  explicit ConsolePeer(const std::string& path) : fd_(ConnectConsoleSocket(path)) {}
  ~ConsolePeer() { Close(); }
  ConsolePeer(const ConsolePeer&) = delete;
  ConsolePeer& operator=(const ConsolePeer&) = delete;

  bool ok() const { return fd_ >= 0; }
  int fd() const { return fd_; }

  void Send(std::string_view bytes) {
    [[maybe_unused]] ssize_t ignored = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  }

  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

  // Reads until `done` holds for what came so far, the door closes, or `timeout` passes.
  bool ReadUntil(const std::function<bool()>& done,
                 std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || closed_) return done();
      pollfd entry = {fd_, POLLIN, 0};
      if (poll(&entry, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[65536];
      ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) {
        closed_ = true;
        continue;
      }
      std::string_view got(buffer, static_cast<std::size_t>(n));
      received_.append(got);
      if (skip_ > 0) {
        std::size_t skipped = std::min(skip_, got.size());
        got.remove_prefix(skipped);
        skip_ -= skipped;
      }
      interpreter_.Feed(got);
    }
    return true;
  }

  bool ExpectScreen(std::string_view text,
                    std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) {
    return ReadUntil([&] { return screen_.Text().find(text) != std::string::npos; }, timeout);
  }
  bool ExpectBytes(std::string_view text,
                   std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) {
    return ReadUntil([&] { return received_.find(text) != std::string::npos; }, timeout);
  }
  bool ExpectClosed(std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) {
    return ReadUntil([&] { return closed_; }, timeout);
  }

  // The first `bytes` received are not drawn (a protocol line before the screen).
  void SkipFirst(std::size_t bytes) { skip_ = bytes; }

  const std::string& received() const { return received_; }
  const ScreenModel& screen() const { return screen_; }
  bool closed() const { return closed_; }

 private:
  int fd_;
  bool closed_ = false;
  std::size_t skip_ = 0;
  std::string received_;
  ScreenModel screen_;
  AnsiInterpreter interpreter_{screen_};
};

}  // namespace brellix
