/*
 * Reads back what a screen sends through three kinds of descriptor. Pipes show the plain bytes and
 * that no colour goes to a non-terminal, packet sockets show how many writes were made, and a raw
 * pseudo-terminal shows the colour and clear sequences. Several tests put the screen in a block of
 * its own, so that what its destructor writes, or leaves out, is part of the check.
 */
#include "platform/terminal_screen.h"

#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "gtest/gtest.h"
#include "platform/test_pty.h"

namespace brellix {
namespace {

// Needs a non-blocking descriptor: the writing end is still open here, so a blocking read would
// wait for ever once the data is used up.
std::string Drain(int fd) {
  std::string got;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) got.append(buffer, static_cast<size_t>(n));
  return got;
}

TEST(TerminalScreenTest, BytesAreShownAsThePcDrawsThem) {
  const struct {
    const char* name;
    std::string text;
    std::string shown;
  } cases[] = {
      {"smiling face", "\x01", "\xe2\x98\xba"},
      {"escape sequence from data", "\x1b[2J\x1b]0;x\x07",
       "\xe2\x86\x90[2J\xe2\x86\x90]0;x\xe2\x80\xa2"},
      {"delete is a house", "\x7f", "\xe2\x8c\x82"},
      {"box corner", "\xc9\xcd\xbb", "\xe2\x95\x94\xe2\x95\x90\xe2\x95\x97"},
      {"C1 control range is letters", "\x9b\x84", "\xc2\xa2\xc3\xa4"},
      {"NUL is a blank", std::string("A\0B", 3), "A B"},
      {"plain text unchanged", "Hello, SysOp!", "Hello, SysOp!"},
      {"cursor movement kept", "AB\bC\rD\nE", "AB\bC\rD\nE"},
  };
  for (const auto& c : cases) {
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_NONBLOCK), 0);
    {
      TerminalScreen screen(fds[1]);
      screen.Print(c.text);
      screen.PrintLine(c.text);
    }
    // Print and PrintLine must draw the text alike, so it is expected twice, with CR LF after the
    // second only. No colour was set, so the destructor adds no reset.
    EXPECT_EQ(Drain(fds[0]), c.shown + c.shown + "\r\n") << c.name;
    close(fds[0]);
    close(fds[1]);
  }
}

// Blank lines written at once are the bytes the same number of empty lines give, in one write
// (a packet socket keeps each write a packet of its own).
TEST(TerminalScreenTest, BlankLinesAreEmptyLinesInOneWrite) {
  for (int count : {1, 3}) {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK, 0, fds), 0);
    {
      TerminalScreen screen(fds[1]);
      screen.PrintBlankLines(count);
    }
    std::string lines;
    for (int i = 0; i < count; ++i) lines += "\r\n";
    char buffer[64];
    // One read takes one packet, so for a count of 3 all six bytes must be in the first; a write
    // per line would give only "\r\n" here and leave the rest for Drain to find.
    const ssize_t got = read(fds[0], buffer, sizeof buffer);
    EXPECT_EQ(got < 0 ? std::string() : std::string(buffer, static_cast<std::size_t>(got)), lines)
        << count;
    EXPECT_EQ(Drain(fds[0]), "") << count;
    close(fds[0]);
    close(fds[1]);
  }
}

// Held output goes out at the last release as one write of the bytes the calls give one by one;
// a screen that goes away while held still shows all of it.
TEST(TerminalScreenTest, HeldOutputIsTheSameBytesInOneWrite) {
  // The false case leaves the outer hold open, so the destructor has to write the text.
  for (const bool released : {true, false}) {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK, 0, fds), 0);
    std::string packets;
    {
      TerminalScreen screen(fds[1]);
      screen.HoldOutput();
      screen.PrintLine("MENU");
      {
        // Raises the count of holds to 2; the end of this block brings it back to 1, which must
        // not write yet.
        const HeldOutput inner(screen);
        screen.Print("\x01");
        screen.PrintBlankLines(2);
      }
      EXPECT_EQ(Drain(fds[0]), "") << "an inner release writes nothing";
      screen.Print("1 = TELL");
      if (released) screen.ReleaseOutput();
      char buffer[256];
      // After the release this reads the one packet that holds all the text. Without it nothing
      // was sent, so the read fails at once and packets stays empty.
      const ssize_t got = read(fds[0], buffer, sizeof buffer);
      if (got > 0) packets = std::string(buffer, static_cast<std::size_t>(got));
      if (released) screen.Print("!");
    }
    const std::string shown = "MENU\r\n\xe2\x98\xba\r\n\r\n1 = TELL";
    if (released) {
      EXPECT_EQ(packets, shown);
      EXPECT_EQ(Drain(fds[0]), "!") << "after the release each call writes at once";
    } else {
      EXPECT_EQ(packets, "");
      EXPECT_EQ(Drain(fds[0]), shown) << "the screen going away writes what it held";
    }
    close(fds[0]);
    close(fds[1]);
  }
}

TEST(TerminalScreenTest, NoColourOrClearSequencesIntoAPipe) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_NONBLOCK), 0);
  {
    TerminalScreen screen(fds[1]);
    screen.SetColor(14);
    screen.Print("A");
    screen.Clear();
    screen.PrintLine("B");
  }
  // SetColor returns before it sets colored_ when there is no terminal, so the destructor sends no
  // reset sequence either.
  EXPECT_EQ(Drain(fds[0]), "AB\r\n");
  close(fds[0]);
  close(fds[1]);
}

class TerminalScreenPtyTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty_.ok());
    termios mode;
    tcgetattr(pty_.slave(), &mode);
    cfmakeraw(&mode);  // Bytes arrive at the master exactly as written.
    tcsetattr(pty_.slave(), TCSANOW, &mode);
  }
  TestPty pty_;
};

TEST_F(TerminalScreenPtyTest, ColoursFollowThePcOrder) {
  const struct {
    int color;
    std::string sgr;
  } cases[] = {
      {0, "\x1b[30m"},  {1, "\x1b[34m"},  {2, "\x1b[32m"},  {3, "\x1b[36m"},
      {4, "\x1b[31m"},  {5, "\x1b[35m"},  {6, "\x1b[33m"},  {7, "\x1b[37m"},
      {8, "\x1b[90m"},  {9, "\x1b[94m"},  {10, "\x1b[92m"}, {11, "\x1b[96m"},
      {12, "\x1b[91m"}, {13, "\x1b[95m"}, {14, "\x1b[93m"}, {15, "\x1b[97m"},
  };
  TerminalScreen screen(pty_.slave());
  for (const auto& c : cases) {
    // Colour 12 has bit 3 set, which gives base 90, and 12 & 7 is 4, the PC's red, which is hue 1
    // in SGR order: 90 + 1 makes "\x1b[91m".
    screen.SetColor(c.color);
    EXPECT_EQ(pty_.Shown(), c.sgr) << "colour " << c.color;
  }
}

TEST_F(TerminalScreenPtyTest, ClearHomesAndTheColourIsResetAtTheEnd) {
  {
    TerminalScreen screen(pty_.slave());
    screen.Clear();
    EXPECT_EQ(pty_.Shown(), "\x1b[2J\x1b[H");
    screen.SetColor(12);
    // The text itself holds a colour sequence. Its escape byte must come out as the left-arrow
    // glyph, so the terminal sees only the colour that SetColor chose.
    screen.PrintLine("\x1b[31m");
    EXPECT_EQ(pty_.Shown(), "\x1b[91m\xe2\x86\x90[31m\r\n");
  }
  // The reset is sent because SetColor had set colored_; with nothing held, it is all the
  // destructor writes.
  EXPECT_EQ(pty_.Shown(), "\x1b[0m");
}

TEST_F(TerminalScreenPtyTest, TerminalThatWentAwayIsNoCrash) {
  TerminalScreen screen(pty_.slave());
  // With the master closed, writes to the slave fail, and the first failure sets gone_.
  pty_.CloseMaster();
  // The later rounds run with gone_ already set, where the write loop is not entered; the same
  // holds for the destructor's colour reset.
  for (int i = 0; i < 3; ++i) {
    screen.SetColor(15);
    screen.PrintLine("Returning to the BBS");
    screen.Clear();
  }
  SUCCEED();
}

}  // namespace
}  // namespace brellix
