/*
 * Runs the keyboard on the slave side of a pseudo-terminal while the test types at the other side.
 * The decoding tests collect keys up to a closing "z"; the others check the terminal's mode, a
 * missing or vanished terminal, and how PollInputWait and the keyboard share what a wait saw.
 * Where a test types at the terminal, the keyboard is built first, because line mode would edit
 * and echo the bytes as they arrive.
 */
#include "platform/terminal_keyboard.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/poll_input_wait.h"
#include "platform/test_pty.h"

namespace brellix {
namespace {

using Keys = std::vector<std::string>;

// An extended key is a NUL and its scan code, so Ext(72), the up arrow, is "\0H". The count form
// of the constructor is needed because a plain "\0" literal would give an empty string.
std::string Ext(int scan_code) { return std::string(1, '\0') + static_cast<char>(scan_code); }

// Compares the flags and all NCCS control characters, VMIN and VTIME among them; the line speeds
// are left out.
bool SameMode(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::equal(a.c_cc, a.c_cc + NCCS, b.c_cc);
}

termios ModeOf(int fd) {
  termios mode = {};
  tcgetattr(fd, &mode);
  return mode;
}

class TerminalKeyboardTest : public testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so no test runs without its
  // pseudo-terminal.
  void SetUp() override { ASSERT_TRUE(pty_.ok()); }

  // Polls until the key "z" (typed last by every case) arrives; each wait is bounded.
  Keys KeysUpToZ(TerminalKeyboard& keyboard) {
    Keys keys;
    // An empty round waits up to 20 ms, so a "z" that never comes fails the test after about four
    // seconds instead of hanging it.
    for (int round = 0; round < 200; ++round) {
      std::string key = keyboard.Poll();
      if (!key.empty()) {
        if (key == "z") return keys;
        keys.push_back(key);
        continue;
      }
      // Waits on the slave directly and not through the keyboard, so Waited is not called and the
      // next Poll really reads.
      pollfd entry = {pty_.slave(), POLLIN, 0};
      poll(&entry, 1, 20);
    }
    ADD_FAILURE() << "the final key never came";
    return keys;
  }

  TestPty pty_;
};

TEST_F(TerminalKeyboardTest, TypedBytesBecomePcKeys) {
  const struct {
    const char* name;
    std::string typed;
    Keys keys;
  } cases[] = {
      {"letters and digits", "a1A", {"a", "1", "A"}},
      {"backspace is 8", "\x7f\x08", {"\b", "\b"}},
      {"enter is 13", "\r", {"\r"}},
      {"control bytes pass", "\x01\x02\x0b", {"\x01", "\x02", "\x0b"}},
      {"NUL is the extended key 3", std::string("\0", 1), {Ext(3)}},
      {"arrows", "\x1b[A\x1b[B\x1b[D\x1b[C", {Ext(72), Ext(80), Ext(75), Ext(77)}},
      {"application-mode arrows", "\x1bOA\x1bOD", {Ext(72), Ext(75)}},
      {"arrow with a modifier", "\x1b[1;5C", {Ext(77)}},
      {"home and end",
       "\x1b[H\x1b[F\x1b[1~\x1b[4~\x1bOH\x1b[7~",
       {Ext(71), Ext(79), Ext(71), Ext(79), Ext(71), Ext(71)}},
      {"insert delete pages", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {Ext(82), Ext(83), Ext(73), Ext(81)}},
      {"F1-F4", "\x1bOP\x1bOQ\x1bOR\x1bOS", {Ext(59), Ext(60), Ext(61), Ext(62)}},
      {"F5-F12",
       "\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~",
       {Ext(63), Ext(64), Ext(65), Ext(66), Ext(67), Ext(68), Ext(133), Ext(134)}},
      {"console F1 and F5", "\x1b[[A\x1b[[E", {Ext(59), Ext(63)}},
      {"unknown sequences dropped whole", "1\x1b[200~\x1b[?1;2c\x1bOx\x1b[[Z2", {"1", "2"}},
      {"lone escape", "\x1b", {"\x1b"}},
      {"escape before a letter", "\x1bx", {"\x1b", "x"}},
      {"escape before an arrow", "\x1b\x1b[A", {"\x1b", Ext(72)}},
      {"UTF-8 with a PC glyph", "\xc3\xa9\xe2\x95\x94\xc2\xa3", {"\x82", "\xc9", "\x9c"}},
      {"UTF-8 without one dropped",
       "\xe2\x82\xac\xf0\x9f\x98\x80"
       "b",
       {"b"}},
      {"stray bytes dropped",
       "\x80\xff"
       "c",
       {"c"}},
  };
  for (const auto& c : cases) {
    TerminalKeyboard keyboard(pty_.slave());
    // The "z" also settles a lone escape: the terminal gets "\x1bz", and the escape must come out
    // as a key of its own before the "z".
    pty_.Type(c.typed + "z");
    EXPECT_EQ(KeysUpToZ(keyboard), c.keys) << c.name;
  }
}

TEST_F(TerminalKeyboardTest, KeyArrivingInPiecesWaitsForTheRest) {
  const struct {
    const char* name;
    std::string first;
    std::string rest;
    Keys keys;
  } cases[] = {
      {"sequence", "\x1b[1", "5~", {Ext(63)}},
      {"three-byte sequence after its escape", "\x1bO", "B", {Ext(80)}},
      {"UTF-8 character", "\xe2\x95", "\x97", {"\xbb"}},
  };
  for (const auto& c : cases) {
    TerminalKeyboard keyboard(pty_.slave());
    pty_.Type(c.first);
    pollfd entry = {pty_.slave(), POLLIN, 0};
    // The first piece has reached the slave before Poll runs, so the empty result shows that the
    // decoder holds it back, not that it was late.
    ASSERT_EQ(poll(&entry, 1, 2000), 1);
    EXPECT_EQ(keyboard.Poll(), "") << c.name;
    pty_.Type(c.rest + "z");
    // The pieces must join into one key: "\x1b[1" and then "5~" give F5, Ext(63), with no stray
    // "5" or "~" before the "z".
    EXPECT_EQ(KeysUpToZ(keyboard), c.keys) << c.name;
  }
}

TEST_F(TerminalKeyboardTest, RawWhileOwnedAndPutBackExactly) {
  termios found = ModeOf(pty_.slave());
  {
    TerminalKeyboard keyboard(pty_.slave());
    EXPECT_EQ(keyboard.fd(), pty_.slave());
    termios raw = ModeOf(pty_.slave());
    EXPECT_FALSE(raw.c_lflag & (ICANON | ECHO));
    EXPECT_TRUE(raw.c_lflag & ISIG) << "Ctrl-C must still end the door";
    EXPECT_FALSE(raw.c_iflag & (IXON | ICRNL));
    EXPECT_EQ(raw.c_oflag, found.c_oflag);

    keyboard.Suspend();
    EXPECT_TRUE(SameMode(ModeOf(pty_.slave()), found));
    keyboard.Resume();
    // Resume starts from the saved mode again, so a second switch must give the same raw settings
    // as the constructor did.
    EXPECT_TRUE(SameMode(ModeOf(pty_.slave()), raw));
  }
  // The keyboard was raw again when its block ended, so this checks the destructor's own restore
  // and not the earlier Suspend.
  EXPECT_TRUE(SameMode(ModeOf(pty_.slave()), found));
}

TEST_F(TerminalKeyboardTest, NoTerminalMeansNoKeys) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // The waiting bytes show that Poll leaves a pipe unread: an empty pipe would give "" in any
  // case.
  ASSERT_EQ(write(fds[1], "1\r", 2), 2);
  TerminalKeyboard keyboard(fds[0]);
  EXPECT_EQ(keyboard.fd(), -1);
  EXPECT_EQ(keyboard.Poll(), "");
  close(fds[0]);
  close(fds[1]);
}

TEST_F(TerminalKeyboardTest, TerminalThatWentAwayGivesNoMoreKeys) {
  TerminalKeyboard keyboard(pty_.slave());
  pty_.CloseMaster();
  // This Poll is what finds out that the terminal has gone and sets gone_, so fd() gives -1 only
  // after it.
  EXPECT_EQ(keyboard.Poll(), "");
  EXPECT_EQ(keyboard.fd(), -1);
  EXPECT_EQ(keyboard.Poll(), "");
}

// In the door's wait the keyboard is its terminal: a wait that saw nothing spares the polls after
// it a look of their own, and no key is missed for it: the next wait, or a suspend and resume
// (a child program had the terminal), looks again.
TEST_F(TerminalKeyboardTest, AKeyTypedAfterAQuietWaitComesAtTheNextLook) {
  const struct {
    const char* name;
    bool suspend;  // else the next wait looks
  } cases[] = {{"next wait", false}, {"suspended and resumed", true}};
  for (const auto& c : cases) {
    TerminalKeyboard keyboard(pty_.slave());
    PollInputWait wait(&keyboard, nullptr);
    // Nothing is typed yet, so this wait reports no events and makes the keyboard quiet.
    EXPECT_FALSE(wait.WaitForInputFor(std::chrono::milliseconds(0))) << c.name;
    pty_.Type("1");
    pollfd typed = {pty_.slave(), POLLIN, 0};
    // The key is at the slave before Poll runs, so the "" that follows comes from quiet_ and not
    // from a late byte.
    ASSERT_EQ(poll(&typed, 1, 2000), 1) << c.name;
    EXPECT_EQ(keyboard.Poll(), "") << c.name << ": the wait just looked";
    if (c.suspend) {
      // Both calls clear quiet_, and TCSANOW changes the mode without discarding unread input, so
      // the "1" is still there to read.
      keyboard.Suspend();
      keyboard.Resume();
    } else {
      EXPECT_TRUE(wait.WaitForInputFor(std::chrono::milliseconds(2000))) << c.name;
    }
    EXPECT_EQ(keyboard.Poll(), "1") << c.name;
    EXPECT_EQ(keyboard.Poll(), "") << c.name;
  }
}

TEST_F(TerminalKeyboardTest, ATerminalThatHungUpIsLeftOutOfTheWait) {
  TerminalKeyboard keyboard(pty_.slave());
  PollInputWait wait(&keyboard, nullptr);
  pty_.CloseMaster();
  EXPECT_TRUE(wait.WaitForInputFor(std::chrono::milliseconds(2000)));  // sees the hang-up
  // No Poll has run yet, so gone_ is still false and the -1 comes from broken_ alone.
  EXPECT_EQ(keyboard.WaitEntry().fd, -1);
  // poll() ignores an entry whose descriptor is -1, so the wait lasts its 20 ms and reports no
  // input.
  EXPECT_FALSE(wait.WaitForInputFor(std::chrono::milliseconds(20))) << "the wait spins on it";
  EXPECT_EQ(keyboard.Poll(), "");
}

}  // namespace
}  // namespace brellix
