/*
 * Makes one request on a console socket and turns the reply into a YieldAnswer. The peer is
 * checked before the request is sent, and each failure on the way, from connecting to reading,
 * comes out as kNoAnswer.
 */
#include "console/ghost_yield.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "console/console_protocol.h"
#include "console/console_socket.h"

namespace brellix {

YieldAnswer AskToYield(const std::string& path, std::chrono::milliseconds timeout) {
  using Clock = std::chrono::steady_clock;
  // One deadline covers all the reads, so a reply arriving in pieces does not restart the wait.
  const auto deadline = Clock::now() + timeout;
  const int fd = ConnectConsoleSocket(path);
  if (fd < 0) return YieldAnswer::kNoAnswer;
  if (!PeerAllowed(PeerOf(fd))) {
    close(fd);
    return YieldAnswer::kNoAnswer;
  }
  const std::string request = RequestLine(RequestKind::kYield);
  std::string answer;
  if (send(fd, request.data(), request.size(), MSG_NOSIGNAL | MSG_DONTWAIT) ==
      static_cast<ssize_t>(request.size())) {
    // The answer is one short line, then the door closes.
    while (answer.find('\n') == std::string::npos && answer.size() < 64) {
      // Rounded up, so 0.4 ms left waits 1 ms instead of counting as none.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) break;
      pollfd entry = {fd, POLLIN, 0};
      const int ready = poll(&entry, 1, static_cast<int>(left.count()));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) break;
      char buffer[64];
      const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) break;
      answer.append(buffer, static_cast<std::size_t>(n));
    }
  }
  close(fd);
  // The whole reply is compared, so extra bytes after the line make it kNoAnswer.
  if (answer == kYieldedLine) return YieldAnswer::kYielded;
  if (answer == kKeptLine) return YieldAnswer::kKept;
  return YieldAnswer::kNoAnswer;
}

}  // namespace brellix
