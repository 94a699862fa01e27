// console_bench: how long a console that attaches late waits for the whole screen.
//
// A console seat in a scratch directory holds a screenful at its worst (every cell a glyph of
// three UTF-8 bytes, the colour changing at every cell); a console then connects, asks to attach
// and reads until it has the whole redraw, many times over. Printed: the time from connect to the
// redraw's last byte (median, 99th percentile, worst), the redraw's size, and the time to render
// it alone. Target: under 5 ms.
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "console/console_protocol.h"
#include "console/console_seat.h"
#include "console/console_socket.h"
#include "console/screen_render.h"

int main() {
  using namespace brellix;
  using Clock = std::chrono::steady_clock;
  char pattern[] = "/tmp/brellix-console-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const std::string dir = pattern;
  int status = 0;
  {
    ConsoleSeat seat(dir, 1, -1);
    ScreenModel copy;
    for (int i = 0; i < kScreenRows * kScreenColumns - 1; ++i) {
      seat.screen().SetColor(i % 15 + 1);
      copy.SetColors(i % 15 + 1, 0);
      const std::string glyph(1, static_cast<char>(0xB0 + i % 48));  // box drawing: 3 bytes each
      seat.screen().Print(glyph);
      copy.Print(glyph);
    }
    const std::size_t expected = kAttachedLine.size() + RenderScreen(copy).size();

    const int kRuns = 300;
    std::vector<double> attach_ms;
    for (int run = 0; run < kRuns; ++run) {
      const auto start = Clock::now();
      // A console that only takes the bytes in, as brellix-console does.
      const int fd = ConnectConsoleSocket(seat.socket_path());
      const std::string request = RequestLine(RequestKind::kAttach);
      send(fd, request.data(), request.size(), MSG_NOSIGNAL);
      std::size_t got = 0;
      char buffer[65536];
      while (got < expected) {
        pollfd entry = {fd, POLLIN, 0};
        if (poll(&entry, 1, 5000) != 1) break;
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
      }
      attach_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      close(fd);
      if (got < expected) {
        std::fprintf(stderr, "console_bench: run %d got %zu of %zu bytes\n", run, got, expected);
        status = 1;
        break;
      }
      // The seat frees itself once it sees the console go.
      while (seat.service().Attached()) usleep(100);
    }

    const auto render_start = Clock::now();
    std::size_t bytes = 0;
    for (int i = 0; i < 1000; ++i) bytes += RenderScreen(copy).size();
    const double render_us =
        std::chrono::duration<double, std::micro>(Clock::now() - render_start).count() / 1000;

    if (!attach_ms.empty()) {
      std::sort(attach_ms.begin(), attach_ms.end());
      auto at = [&](double q) {
        return attach_ms[std::min(
            attach_ms.size() - 1,
            static_cast<std::size_t>(q * static_cast<double>(attach_ms.size())))];
      };
      std::printf("late console redraw: %zu bytes for a full screen, %zu runs\n", expected,
                  attach_ms.size());
      std::printf(
          "  connect to whole screen: median %.3f ms, p99 %.3f ms, max %.3f ms (target < 5 ms)\n",
          at(0.5), at(0.99), attach_ms.back());
      std::printf("  rendering alone: %.1f us per screen (%zu bytes)\n", render_us, bytes / 1000);
    }
  }
  if (std::system(("rm -rf " + dir).c_str()) != 0)
    std::fprintf(stderr, "cannot remove %s\n", dir.c_str());
  return status;
}
