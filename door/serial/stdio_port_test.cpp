// The caller's line on standard I/O through the kit: the door's side is a pseudo-terminal's
// slave, cooked with echo as a BBS hands it over; the test plays the caller on the master.
#include "door/serial/stdio_port.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "door/serial/serial_kit.h"
#include "platform/test_pty.h"
#include "testing/kit_received.h"

namespace brellix {
namespace {

using namespace std::chrono_literals;

bool Same(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag &&
         std::string_view(reinterpret_cast<const char*>(a.c_cc), NCCS) ==
             std::string_view(reinterpret_cast<const char*>(b.c_cc), NCCS);
}

class StdioLine : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty.ok());
    termios cooked;
    ASSERT_EQ(tcgetattr(pty.slave(), &cooked), 0);
    cooked.c_lflag |= ECHO | ICANON | ISIG;
    cooked.c_oflag |= OPOST | ONLCR;
    cooked.c_iflag |= ICRNL | IXON;
    ASSERT_EQ(tcsetattr(pty.slave(), TCSANOW, &cooked), 0);
    ASSERT_EQ(tcgetattr(pty.slave(), &before), 0);
    // The door's descriptors: the one terminal for input and output, as a BBS gives it.
    auto port = std::make_unique<StdioPort>(open(pty.path().c_str(), O_RDONLY | O_NOCTTY),
                                            open(pty.path().c_str(), O_WRONLY | O_NOCTTY));
    kit = std::make_unique<SerialKit>(std::move(port), CallersLine{"standard I/O"});
    kit->SetCarrierLossHook([this] { ++hang_ups; });
  }

  termios Now() const {
    termios now = {};
    tcgetattr(pty.slave(), &now);
    return now;
  }

  TestPty pty;
  termios before = {};
  std::unique_ptr<SerialKit> kit;
  std::atomic<int> hang_ups = 0;
};

TEST_F(StdioLine, RawWhileOpenNothingEchoedOrTranslatedAndSettingsPutBackExactly) {
  kit->SerialOpen(0, 0, 0, 0, 0, 0);
  const termios raw = Now();
  EXPECT_EQ(raw.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
  EXPECT_EQ(raw.c_oflag & OPOST, 0u);
  EXPECT_EQ(raw.c_iflag & (ICRNL | IXON), 0u);

  pty.Type("1\r\n");
  pty.Type("\x03\x13q\r");
  pty.Type(std::string("\0x", 2));
  EXPECT_EQ(ReceivedBy(*kit, 7), "1\r\x03\x13q\rx");  // the NUL after CR went with it
  kit->SerialSendText("MENU\r\n");
  EXPECT_EQ(pty.Shown(), "MENU\r\n");  // no echo of the keys, no LF made CR LF

  kit->SerialClose();
  EXPECT_TRUE(Same(Now(), before));
}

TEST_F(StdioLine, KitDestroyedOpenPutsTheTerminalBack) {
  kit->SerialOpen(1, 0, 8, 0, 38400, 0);
  kit.reset();
  EXPECT_TRUE(Same(Now(), before));
}

TEST_F(StdioLine, CallerHangingUpIsCarrierLoss) {
  kit->SerialOpen(1, 0, 8, 0, 2400, 0);
  pty.CloseMaster();
  pollfd entry = {kit->InputEventFd(), POLLIN, 0};
  ASSERT_EQ(poll(&entry, 1, 5000), 1);
  EXPECT_EQ(kit->SerialHasInput(), 0);
  EXPECT_EQ(hang_ups, 1);
  kit->SerialSendText("nobody");
  EXPECT_EQ(hang_ups, 2);
}

// Pipes, as a BBS without a pseudo-terminal gives them: no terminal is touched, end of input is
// the hang-up, and a reader that has gone is one too (no SIGPIPE).
TEST(StdioPipes, EndOfInputAndAGoneReaderAreHangUps) {
  int input[2], output[2];
  ASSERT_EQ(pipe(input), 0);
  ASSERT_EQ(pipe(output), 0);
  std::atomic<int> hang_ups = 0;
  SerialKit kit(std::make_unique<StdioPort>(input[0], output[1]), CallersLine{"standard I/O"});
  kit.SetCarrierLossHook([&] { ++hang_ups; });
  kit.SerialOpen(1, 0, 8, 0, 2400, 0);
  ASSERT_EQ(write(input[1], "A\r\0", 3), 3);
  EXPECT_EQ(ReceivedBy(kit, 2), "A\r");
  kit.SerialSendText("ok");
  char got[2];
  ASSERT_EQ(read(output[0], got, 2), 2);
  EXPECT_EQ(std::string(got, 2), "ok");

  close(output[0]);
  kit.SerialSendText("to nobody");
  EXPECT_EQ(hang_ups, 1);
  close(input[1]);
}

}  // namespace
}  // namespace brellix
