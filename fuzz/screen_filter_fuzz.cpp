// Fuzz target: what reaches the SysOp's terminal from texts the door shows.
//
// ShownText: whatever bytes go in, what comes out is valid UTF-8, one character per byte, and
// holds no control character (C0, DEL or C1) but BS, CR and LF, hence no escape sequence.
// TerminalScreen on a pseudo-terminal, driven by any sequence of Print, PrintLine, SetColor (any
// number) and Clear and then destroyed: its whole output is made only of the sequences the
// screen itself makes (a colour's SGR, "ESC[0m", "ESC[2J", "ESC[H") and such text, one character
// per byte printed plus CR LF for each PrintLine.
#include <fcntl.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "fuzz/text_checks.h"
#include "platform/terminal_render.h"
#include "platform/terminal_screen.h"

namespace brellix {
namespace {

constexpr std::string_view kCursorMoves = "\b\r\n";

void CheckShownText(std::string_view bytes) {
  FUZZ_CHECK(CountSafeText(ShownText(bytes), kCursorMoves) == bytes.size(),
             "one character for every byte");
}

// The sequences TerminalScreen may write.
bool ScreenSequence(std::string_view text, std::size_t& length) {
  for (std::string_view known :
       {kClearSequence.substr(0, 4), kClearSequence.substr(4), kResetSequence}) {
    if (text.starts_with(known)) {
      length = known.size();
      return true;
    }
  }
  for (int color = 0; color < 16; ++color) {
    const std::string sgr = ColorSequence(color);
    if (text.starts_with(sgr)) {
      length = sgr.size();
      return true;
    }
  }
  return false;
}

// Everything the screen wrote: its own sequences, and safe characters between them.
std::size_t CountScreenOutput(std::string_view output) {
  std::size_t characters = 0;
  while (!output.empty()) {
    const std::size_t escape = output.find('\x1b');
    characters += CountSafeText(output.substr(0, escape), kCursorMoves);
    if (escape == std::string_view::npos) break;
    output.remove_prefix(escape);
    std::size_t length = 0;
    FUZZ_CHECK(ScreenSequence(output, length), "every escape sequence is one the screen makes");
    output.remove_prefix(length);
  }
  return characters;
}

struct Pty {
  Pty() {
    FUZZ_CHECK(openpty(&master, &slave, nullptr, nullptr, nullptr) == 0, "a pseudo-terminal");
    termios raw{};
    tcgetattr(slave, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  }
  // Everything written to the terminal since the last call.
  std::string Drain() {
    std::string all;
    char buffer[4096];
    for (;;) {
      const ssize_t got = read(master, buffer, sizeof buffer);
      if (got > 0) {
        all.append(buffer, static_cast<std::size_t>(got));
      } else if (got < 0 && errno == EINTR) {
        continue;
      } else {
        return all;
      }
    }
  }
  int master = -1;
  int slave = -1;
};

void CheckTerminalScreen(FuzzedDataProvider& in) {
  static Pty pty;
  pty.Drain();
  std::string output;
  std::size_t expected = 0;
  {
    TerminalScreen screen(pty.slave);
    for (int op = 0; op < 64 && in.remaining_bytes() > 0; ++op) {
      switch (in.ConsumeIntegralInRange(0, 3)) {
        case 0: {
          const std::string text = in.ConsumeRandomLengthString(256);
          screen.Print(text);
          expected += text.size();
          break;
        }
        case 1: {
          const std::string text = in.ConsumeRandomLengthString(256);
          screen.PrintLine(text);
          expected += text.size() + 2;
          break;
        }
        case 2:
          screen.SetColor(in.ConsumeIntegral<int>());
          break;
        case 3:
          screen.Clear();
          break;
      }
      output += pty.Drain();
    }
  }
  output += pty.Drain();
  FUZZ_CHECK(CountScreenOutput(output) == expected, "one character for every byte shown");
}

}  // namespace
}  // namespace brellix

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  if (in.ConsumeBool()) {
    brellix::CheckShownText(in.ConsumeRemainingBytesAsString());
  } else {
    brellix::CheckTerminalScreen(in);
  }
  return 0;
}
