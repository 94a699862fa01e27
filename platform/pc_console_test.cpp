/*
 * Tests the console from both ends: what it sends and how it reads keys. Drawing goes through a
 * pseudo-terminal into ScreenModel, which replays the bytes and counts whatever it does not
 * accept, so the checks look at the resulting screen and not at exact sequences. A pipe stands in
 * for output that is not a terminal. QueuedKeyboard supplies scripted keys and counts the polls.
 */
#include "platform/pc_console.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <deque>
#include <string>
#include <vector>

#include "platform/test_pty.h"

namespace brellix {
namespace {

// Gives one queued string per Poll. An empty string means no key, so queuing one scripts a poll
// that finds nothing; an exhausted queue answers the same way.
class QueuedKeyboard : public Keyboard {
 public:
  explicit QueuedKeyboard(std::deque<std::string> keys = {}) : keys_(std::move(keys)) {}
  std::string Poll() override {
    ++polls;
    if (keys_.empty()) return "";
    std::string key = keys_.front();
    keys_.pop_front();
    return key;
  }
  int polls = 0;

 private:
  std::deque<std::string> keys_;
};

// A strict 80 by 25 screen that obeys only what the console may send: absolute cursor moves,
// colour, erasing the whole display, the scroll region and LF, CR, UTF-8 text. It never wraps: a
// cell written past column 79 is counted as an overrun.
struct ScreenModel {
  // Cells start as "?" so that one the console never erased or wrote shows up in a comparison with
  // blanks.
  std::vector<std::vector<std::string>> cells =
      std::vector<std::vector<std::string>>(25, std::vector<std::string>(80, "?"));
  int row = 0, column = 0, overruns = 0, unknown = 0;
  std::string sgr;

  void Feed(const std::string& bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
      const unsigned char c = static_cast<unsigned char>(bytes[i]);
      if (c == 0x1b && i + 1 < bytes.size() && bytes[i + 1] == '[') {
        std::size_t end = i + 2;
        while (end < bytes.size() && !std::isalpha(static_cast<unsigned char>(bytes[end]))) ++end;
        const std::string params = bytes.substr(i + 2, end - i - 2);
        const char final = bytes[end];
        if (final == 'H') {
          const std::size_t semi = params.find(';');
          // The sequence counts from 1 and the model from 0, so "9;1" becomes row 8, column 0.
          row = std::stoi(params.substr(0, semi)) - 1;
          column = std::stoi(params.substr(semi + 1)) - 1;
        } else if (final == 'm') {
          sgr = params;
        } else if (final == 'r') {
          // Resetting the scroll region homes the cursor, which is why the console must send a
          // move after it. Setting the region changes nothing here, as the model has just the 25
          // rows.
          if (params.empty()) row = column = 0;
        } else if (final == 'J' && params == "2") {
          for (auto& cells_of_row : cells) cells_of_row.assign(80, " ");
        } else {
          ++unknown;
        }
        i = end + 1;
      } else if (c == '\r') {
        column = 0, ++i;
      } else if (c == '\n') {
        // A line feed on the bottom row drops the top row and adds a blank one below; the cursor
        // stays on row 24.
        if (row == 24) {
          cells.erase(cells.begin());
          cells.emplace_back(80, " ");
        } else {
          ++row;
        }
        ++i;
      } else if (c < 0x20 || c == 0x7f) {
        ++unknown, ++i;
      } else {
        // The lead byte gives the length of the UTF-8 character: E2h is below F0h, so a
        // box-drawing glyph takes three bytes but fills one cell.
        std::size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        if (column > 79 || row > 24) {
          ++overruns;
        } else {
          cells[row][column] = bytes.substr(i, length);
        }
        // Advances after an overrun too, so each further glyph past the edge is counted.
        ++column;
        i += length;
      }
    }
  }
  std::string Row(int r, int from = 0, int count = 80) const {
    std::string text;
    for (int c = from; c < from + count; ++c) text += cells[r][c];
    return text;
  }
};

std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

TEST(PcConsole, DrawsEightBannerLinesOnRowsEightToFifteenWithoutTheTerminalsWrap) {
  TestPty pty;
  ASSERT_TRUE(pty.ok());
  QueuedKeyboard keyboard;
  ScreenModel screen;
  {
    // The inner scope ends the console before the last read, so the colour reset from its
    // destructor reaches the model.
    PcConsole console(keyboard, pty.slave());
    console.ClearScreen();
    screen.Feed(pty.Shown());
    console.SetCursor(8, 0);
    std::string banner;
    for (int line = 0; line < 8; ++line) {
      // One letter, 78 double bars and a closing edge make 80 cells; with the "$" a line is 81
      // bytes, hence the offset 81 * line below.
      banner += std::string(1, static_cast<char>('A' + line)) + std::string(78, '\xCD') + "\xBA$";
    }
    const std::vector<std::uint8_t> bytes = Bytes(banner);
    for (int line = 0; line < 8; ++line) {
      console.PrintDollarText(std::span(bytes).subspan(81 * line));
      screen.Feed(pty.Shown());
    }
    // Each of the eight full lines wraps once, so the cursor goes from row 8 to row 16, column 0,
    // with no move in between.
    EXPECT_EQ(console.row(), 16);
    EXPECT_EQ(console.column(), 0);
  }
  screen.Feed(pty.Shown());
  EXPECT_EQ(screen.overruns, 0);
  EXPECT_EQ(screen.unknown, 0);
  EXPECT_EQ(screen.row, 16);
  EXPECT_EQ(screen.column, 0);
  std::string edge;
  for (int i = 0; i < 78; ++i) edge += "\u2550";
  for (int row = 0; row < 25; ++row) {
    SCOPED_TRACE(row);
    if (row >= 8 && row <= 15) {
      EXPECT_EQ(screen.Row(row),
                std::string(1, static_cast<char>('A' + row - 8)) + edge + "\u2551");
    } else {
      EXPECT_EQ(screen.Row(row), std::string(80, ' '));
    }
  }
  EXPECT_EQ(screen.sgr, "0");  // colours put back when the console goes away
}

TEST(PcConsole, ShowsControlBytesAsGlyphsAndScrollsPastTheLastRow) {
  TestPty pty;
  ASSERT_TRUE(pty.ok());
  QueuedKeyboard keyboard;
  ScreenModel screen;
  PcConsole console(keyboard, pty.slave());
  console.ClearScreen();
  console.SetCursor(24, 70);
  screen.Feed(pty.Shown());
  // From column 70, the seven bytes up to BEL fill columns 70-76 and "abc" fills 77-79. That wraps
  // on row 24 and scrolls, so the first part ends up on row 23 and the eight letters "defghijk"
  // start row 24.
  const std::vector<std::uint8_t> text = Bytes(
      "\x1b[2J\r\n\x07"
      "abcdefghijk$not this");
  console.PrintDollarText(text);
  screen.Feed(pty.Shown());
  EXPECT_EQ(screen.unknown, 0);
  EXPECT_EQ(screen.overruns, 0);
  // ESC, CR, LF and BEL drawn, not obeyed; the row that filled up scrolled up by one.
  EXPECT_EQ(screen.Row(23, 70, 10), "\u2190[2J\u266a\u25d9\u2022abc");
  EXPECT_EQ(screen.Row(24), "defghijk" + std::string(72, ' '));
  EXPECT_EQ(console.row(), 24);
  EXPECT_EQ(console.column(), 8);
}

TEST(PcConsole, WritesOnlyTheTextWithLineEndsWhenNotATerminal) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  QueuedKeyboard keyboard;
  {
    // The console is destroyed before the pipe is read, so anything its destructor wrote would
    // also show in the comparison.
    PcConsole console(keyboard, fds[1]);
    console.ClearScreen();
    console.SetCursor(8, 0);
    const std::vector<std::uint8_t> line =
        Bytes(std::string(80, 'x') + "$" + std::string(80, 'y') + "$");
    console.PrintDollarText(line);
    // Skips the 80 x's and their "$", as PrintDollarText stops at the first one.
    console.PrintDollarText(std::span(line).subspan(81));
  }
  // With the write end closed, the read loop gets 0 at the end of the data instead of blocking.
  close(fds[1]);
  std::string got;
  char buffer[512];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) got.append(buffer, n);
  close(fds[0]);
  EXPECT_EQ(got, std::string(80, 'x') + "\r\n" + std::string(80, 'y') + "\r\n");
}

TEST(PcConsole, KeepsAPolledKeyUntilReadAndReadsAnExtendedKeyAsZeroThenItsScanCode) {
  // The extended key is built with an explicit length, because its leading zero byte would
  // otherwise end the string at once.
  QueuedKeyboard keyboard({"", " ", std::string("\0\x48", 2), "q"});
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  PcConsole console(keyboard, fds[1]);
  EXPECT_EQ(console.KeyWaiting(), 0);
  EXPECT_EQ(console.KeyWaiting(), 0xFF);
  EXPECT_EQ(console.KeyWaiting(), 0xFF);  // still the space, not polled again
  // One poll found nothing and one found the space; the third KeyWaiting answered from the held
  // key.
  EXPECT_EQ(keyboard.polls, 2);
  EXPECT_EQ(console.ReadKeyNoEcho(), 32);
  EXPECT_EQ(console.KeyWaiting(), 0xFF);
  EXPECT_EQ(console.ReadKeyNoEcho(), 0);
  EXPECT_EQ(console.ReadKeyNoEcho(), 0x48);
  EXPECT_EQ(console.ReadKeyNoEcho(), 'q');  // read without a KeyWaiting first
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
}  // namespace brellix
