// The caller's line on a socket through the kit: a socket pair, the test at the far end playing
// the caller's telnet client.
#include "door/serial/socket_port.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "door/serial/serial_kit.h"
#include "testing/kit_received.h"

namespace brellix {
namespace {

using namespace std::string_literals;

// The port owns pair[0] and the test keeps pair[1]. The pair is AF_UNIX, so the port's Close
// returns without waiting for the send queue to empty.
class SocketLine : public ::testing::Test {
 protected:
  void SetUp() override {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    caller = pair[1];
    kit = std::make_unique<SerialKit>(std::make_unique<SocketPort>(pair[0]), CallersLine{"socket"});
    kit->SetCarrierLossHook([this] { ++hang_ups; });
    kit->SerialOpen(1, 0, 8, 0, 2400, 0);
  }
  void TearDown() override {
    kit.reset();
    if (caller >= 0) close(caller);
  }
  void Type(const std::string& bytes) {
    ASSERT_EQ(send(caller, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
  }

  // Set back to -1 by a test that closes it, so TearDown does not close the number a second time.
  int caller = -1;
  std::unique_ptr<SerialKit> kit;
  std::atomic<int> hang_ups = 0;
};

TEST_F(SocketLine, TelnetCommandsNeverReachTheRingAndEnterIsOneCr) {
  // Two option offers and a terminal-type subnegotiation, all of which must vanish. The s suffix
  // keeps the NUL inside the string.
  Type("\xff\xfb\x01\xff\xfb\x03\xff\xfa\x18\x00XTERM\xff\xf0"s);
  Type("5\r\n");
  // The literal is split so that A is not read as part of the hex escape. The doubled 255 becomes
  // one data byte, the NOP command disappears, and CR NUL becomes CR.
  Type(
      "\xff\xff\xff\xf1"
      "A\r\0"s);
  EXPECT_EQ(ReceivedBy(*kit, 5),
            "5\r\xff"
            "A\r");
  kit->SerialSendText("\xff menu\r\n");
  // The door's offer, its refusal of the client's ECHO and SGA (answered once), and the text
  // with its 255 doubled.
  const std::string expected =
      "\xff\xfb\x01\xff\xfb\x03"
      "\xff\xfe\x01\xff\xfe\x03"
      "\xff\xff menu\r\n";
  std::string got;
  char buffer[64];
  // A stream socket may deliver the offer, the refusals and the text in separate pieces, so
  // reading goes on until the expected length is there.
  while (got.size() < expected.size()) {
    const ssize_t n = recv(caller, buffer, sizeof buffer, 0);
    ASSERT_GT(n, 0);
    got.append(buffer, static_cast<std::size_t>(n));
  }
  EXPECT_EQ(got, expected);
}

TEST_F(SocketLine, ATelnetAnswerAloneIsHearingFromTheCaller) {
  kit->SerialSendText("menu\r\n");
  kit->SerialHasInput();
  EXPECT_FALSE(kit->HeardFromCaller());
  // The client agrees to the door's offer and types nothing.
  Type("\xff\xfd\x01\xff\xfd\x03"s);
  for (int i = 0; i < 500 && !kit->HeardFromCaller(); ++i) {
    pollfd entry = {kit->InputEventFd(), POLLIN, 0};
    poll(&entry, 1, 10);
    kit->SerialHasInput();
  }
  EXPECT_TRUE(kit->HeardFromCaller());
  EXPECT_EQ(kit->SerialHasInput(), 0);  // and still no key
}

// A peer that writes all it has before it reads anything (a BBS's pump): the door's send, which
// has to wait for that peer to read, goes on reading meanwhile; what the ring cannot take is held
// in order up to the holding limit, and what comes beyond it is dropped and told once.
TEST_F(SocketLine, ASendThatWaitsGoesOnReadingIntoTheHoldingBufferInOrder) {
  int overflows = 0;
  kit->SetOverflowHook([&] { ++overflows; });
  const std::size_t typed_size = SerialKit::kHoldLimit + SerialKit::kHoldLimit / 2;
  std::string typed(typed_size, '\0');
  for (std::size_t i = 0; i < typed.size(); ++i) typed[i] = static_cast<char>('a' + i % 26);
  const std::string text(2 * SerialKit::kHoldLimit, 'm');
  std::atomic<std::size_t> read_back{0};
  std::thread pump([&] {
    for (std::size_t at = 0; at < typed.size();) {
      const ssize_t n = send(caller, typed.data() + at, typed.size() - at, MSG_NOSIGNAL);
      if (n <= 0) return;
      at += static_cast<std::size_t>(n);
    }
    // Only now does it read what the door sent: the offer and the text.
    char buffer[65536];
    while (read_back < text.size() + 6) {
      const ssize_t n = recv(caller, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      read_back += static_cast<std::size_t>(n);
    }
  });
  kit->SerialSendText(text);
  pump.join();
  EXPECT_EQ(read_back.load(), text.size() + 6);
  EXPECT_EQ(hang_ups, 0);
  EXPECT_EQ(overflows, 1);
  // What the ring held when the send began (up to its 1024 bytes: the receive thread may not have
  // read anything yet) and the held bytes come first, in the order typed; after them the gap
  // where bytes were dropped, then whatever the ring took after the send.
  const std::string got = ReceivedBy(*kit, SerialKit::kHoldLimit + 1024);
  ASSERT_GE(got.size(), SerialKit::kHoldLimit) << "held keys lost";
  ASSERT_LE(got.size(), SerialKit::kHoldLimit + 1024);
  const auto in_order = static_cast<std::size_t>(
      std::mismatch(got.begin(), got.end(), typed.begin()).first - got.begin());
  EXPECT_GE(in_order, SerialKit::kHoldLimit) << "a held key out of order";
  EXPECT_LE(in_order, SerialKit::kHoldLimit + 1024) << "nothing dropped";
}

TEST_F(SocketLine, ReadOfZeroIsTheHangUpAndSendingAfterItRaisesNoSigpipe) {
  close(caller);
  caller = -1;
  pollfd entry = {kit->InputEventFd(), POLLIN, 0};
  // Waits until the receive thread has noted the end of the stream; before that, SerialHasInput
  // could still see a live line.
  ASSERT_EQ(poll(&entry, 1, 5000), 1);
  EXPECT_EQ(kit->SerialHasInput(), 0);
  EXPECT_EQ(hang_ups, 1);
  // Still alive: a SIGPIPE would have ended the test program here.
  kit->SerialSendText("gone");
  EXPECT_EQ(hang_ups, 2);
}

TEST(CheckSocket, TellsAnOpenSocketFromWhatIsNot) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  int pipe_ends[2];
  ASSERT_EQ(pipe2(pipe_ends, O_CLOEXEC), 0);
  // Duplicating and then closing gives a descriptor number known not to be open.
  const int closed = dup(pipe_ends[0]);
  close(closed);
  EXPECT_EQ(CheckSocket(pair[0]), 0);
  EXPECT_EQ(CheckSocket(pipe_ends[0]), ENOTSOCK);
  EXPECT_EQ(CheckSocket(closed), EBADF);
  EXPECT_EQ(CheckSocket(-1), EBADF);
  for (int fd : {pair[0], pair[1], pipe_ends[0], pipe_ends[1]}) close(fd);
}

TEST(SocketPortOpen, FailsWhenTheDescriptorIsNoSocket) {
  int pipe_ends[2];
  ASSERT_EQ(pipe2(pipe_ends, O_CLOEXEC), 0);
  SocketPort port(pipe_ends[0]);
  EXPECT_EQ(port.Open("socket"), ENOTSOCK);
  // Only the write end is closed here, since the port owns the read end and closes it in its
  // destructor.
  close(pipe_ends[1]);
}

}  // namespace
}  // namespace brellix
