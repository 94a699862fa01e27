// The kit as the door's waits watch it (SerialKit::Watch), over the real ports: the serial line
// on a pseudo-terminal, standard I/O on a pipe, a socket. The test plays the door's input wait
// (one poll over the kit's entry, then Waited) and the caller at the far end, and counts the
// reads the door's thread makes of the line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "door/serial/posix_serial_port.h"
#include "door/serial/serial_kit.h"
#include "door/serial/socket_port.h"
#include "door/serial/stdio_port.h"

namespace brellix {
namespace {

// A port whose reads on the door's thread are counted.
template <typename Port>
class Counted : public Port {
 public:
  using Port::Port;
  SerialPort::ReadResult ReadWaiting(std::span<std::uint8_t> buffer) override {
    ++reads;
    return Port::ReadWaiting(buffer);
  }
  int reads = 0;
};

enum class Kind { kSerial, kStdio, kSocket };

std::string KindName(Kind kind) {
  return kind == Kind::kSerial ? "SerialLine" : kind == Kind::kStdio ? "StandardIo" : "Socket";
}

class WatchedLine : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    switch (GetParam()) {
      case Kind::kSerial: {
        int slave = -1;
        char name[256];
        ASSERT_EQ(openpty(&caller_in_, &slave, name, nullptr, nullptr), 0);
        close(slave);
        caller_out_ = caller_in_;
        std::string pattern = (std::filesystem::temp_directory_path() / "watched-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        std::filesystem::create_symlink(name, dir_ / "COM1");
        auto port = std::make_unique<Counted<PosixSerialPort>>();
        reads_ = &port->reads;
        kit_ = std::make_unique<SerialKit>(std::move(port), dir_.string());
        break;
      }
      case Kind::kStdio: {
        int keys[2], echo[2];
        ASSERT_EQ(pipe2(keys, O_CLOEXEC), 0);
        ASSERT_EQ(pipe2(echo, O_CLOEXEC), 0);
        // As the port takes standard input over: a descriptor of its own, non-blocking.
        ASSERT_EQ(fcntl(keys[0], F_SETFL, O_NONBLOCK), 0);
        caller_out_ = keys[1];
        caller_in_ = echo[0];
        auto port = std::make_unique<Counted<StdioPort>>(keys[0], echo[1]);
        reads_ = &port->reads;
        kit_ = std::make_unique<SerialKit>(std::move(port), CallersLine{"standard I/O"});
        break;
      }
      case Kind::kSocket: {
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        caller_in_ = caller_out_ = pair[1];
        auto port = std::make_unique<Counted<SocketPort>>(pair[0]);
        reads_ = &port->reads;
        kit_ = std::make_unique<SerialKit>(std::move(port), CallersLine{"socket"});
        break;
      }
    }
    kit_->SetCarrierLossHook([this] { ++hang_ups_; });
    source_ = &kit_->Watch();
    kit_->SerialOpen(1, 0, 8, 0, 9600, 0);
    if (GetParam() == Kind::kSocket) Drain();  // the door's telnet offer
  }
  void TearDown() override {
    kit_.reset();
    if (caller_out_ >= 0) close(caller_out_);
    if (caller_in_ >= 0 && caller_in_ != caller_out_) close(caller_in_);
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  void Type(const std::string& bytes) {
    ASSERT_EQ(write(caller_out_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Reads what the door sent to the caller, so the line never fills.
  void Drain() {
    char buffer[256];
    pollfd entry = {caller_in_, POLLIN, 0};
    while (poll(&entry, 1, 100) == 1 && read(caller_in_, buffer, sizeof buffer) > 0) {
    }
  }
  // The door's wait: true when it woke for the line within `bound_ms`.
  bool Wait(int bound_ms = 2000) {
    pollfd entry = source_->WaitEntry();
    const int ready = poll(&entry, 1, bound_ms);
    source_->Waited(ready == 1 ? entry.revents : 0);
    return ready == 1;
  }
  // What the door's line input takes now, chunk after chunk, without waiting.
  std::string Take() {
    std::string got;
    while (kit_->SerialHasInput() == 1) got += kit_->SerialReadChunk();
    return got;
  }
  // Everything, waiting between looks, until `count` bytes have come (or the waits time out).
  std::string TakeWaiting(std::size_t count) {
    std::string got = Take();
    while (got.size() < count && Wait()) got += Take();
    return got;
  }

  std::filesystem::path dir_;
  int caller_in_ = -1;
  int caller_out_ = -1;
  int* reads_ = nullptr;
  int hang_ups_ = 0;
  WaitSource* source_ = nullptr;
  std::unique_ptr<SerialKit> kit_;
};

TEST_P(WatchedLine, AKeyCostsOneWaitAndOneReadAndNothingTypedMeanwhileIsMissed) {
  kit_->SerialAwaitKeys(true);
  EXPECT_EQ(Take(), "");
  const int before = *reads_;
  Type("A");
  ASSERT_TRUE(Wait()) << "the wait did not wake for the key";
  EXPECT_EQ(Take(), "A");
  EXPECT_EQ(*reads_ - before, 1) << "a read that found all there was needs no second look";
  // A key that comes after that read, before the next wait: the wait wakes at once for it.
  Type("B");
  EXPECT_EQ(Take(), "");
  ASSERT_TRUE(Wait(0)) << "the key typed after the last look did not wake the wait";
  EXPECT_EQ(Take(), "B");
  EXPECT_EQ(*reads_ - before, 2);
  EXPECT_FALSE(Wait(0)) << "the wait wakes with nothing to read";
}

TEST_P(WatchedLine, MoreThanOneReadHoldsComesWholeAndInOrder) {
  kit_->SerialAwaitKeys(true);
  std::string burst;
  for (int i = 0; i < 900; ++i) burst.push_back(static_cast<char>('a' + i % 26));
  Type(burst);
  EXPECT_EQ(TakeWaiting(burst.size()), burst);
}

TEST_P(WatchedLine, AHangUpWakesTheWaitAndIsCarrierLoss) {
  kit_->SerialAwaitKeys(true);
  Type("A");
  ASSERT_TRUE(Wait());
  EXPECT_EQ(Take(), "A");
  close(caller_out_);
  if (caller_in_ == caller_out_) caller_in_ = -1;
  caller_out_ = -1;
  ASSERT_TRUE(Wait()) << "the hang-up did not wake the wait";
  EXPECT_EQ(kit_->SerialHasInput(), 0);
  EXPECT_EQ(hang_ups_, 1);
}

TEST_P(WatchedLine, OutsideALineInputTheReceiveThreadWakesTheWaitOncePerArrival) {
  kit_->SerialAwaitKeys(true);
  kit_->SerialAwaitKeys(false);  // the receive thread reads from here
  for (const std::string key : {"1", "2"}) {
    Type(key);
    ASSERT_TRUE(Wait()) << key;
    EXPECT_EQ(TakeWaiting(1), key);
    EXPECT_FALSE(Wait(0)) << "the event was not drained: the door's wait would spin";
  }
  // And back in a line input the door's thread reads again.
  kit_->SerialAwaitKeys(true);
  const int before = *reads_;
  Type("3");
  EXPECT_EQ(TakeWaiting(1), "3");
  EXPECT_GE(*reads_ - before, 1);
}

INSTANTIATE_TEST_SUITE_P(Lines, WatchedLine,
                         ::testing::Values(Kind::kSerial, Kind::kStdio, Kind::kSocket),
                         [](const auto& info) { return KindName(info.param); });

}  // namespace
}  // namespace brellix
