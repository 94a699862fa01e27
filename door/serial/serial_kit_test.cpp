/*
 * Drives SerialKit over a fake port and checks three things: what reaches the device, what comes
 * back out of the receive ring, and when the carrier-loss hook runs. The kit owns the port while
 * the test keeps a raw pointer to it, so one test body plays both the caller and the door. Input
 * passes through the kit's receive thread, so tests wait for the port to be idle or for the input
 * event before relying on the ring's contents. Sends are complete when SerialSendText returns and
 * can be checked at once.
 */
#include "door/serial/serial_kit.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/program_end.h"
#include "testing/fake_serial_port.h"

namespace brellix {
namespace {

using testing::FakeSerialPort;
using LineEnd = FakeSerialPort::LineEnd;
using namespace std::chrono_literals;

struct SpeedCase {
  std::uint32_t requested;
  std::uint32_t runs_at;
};

TEST(LineSpeedFor, FollowsTheTruncatedDivisorAndNeverDividesByZero) {
  // The divisor is 115200 / requested, truncated, and the line runs at 115200 / divisor. So 16800
  // gives 6.86, cut to 6, which runs at 19200, and 7000 gives 16, which runs at 7200. A request of
  // 115201 or more truncates to divisor 0, and a request of 0 has no quotient at all; both must
  // come out as 115200.
  const SpeedCase cases[] = {{300, 300},     {1200, 1200},     {2400, 2400},     {4800, 4800},
                             {9600, 9600},   {14400, 14400},   {16800, 19200},   {19200, 19200},
                             {38400, 38400}, {57600, 57600},   {115200, 115200}, {7000, 7200},
                             {0, 115200},    {115201, 115200}, {4000000, 115200}};
  for (const SpeedCase& c : cases) {
    EXPECT_EQ(LineSpeedFor(c.requested), c.runs_at) << "requested " << c.requested;
  }
}

// A scratch directory standing for the door's directory, with a kit over a fake port in it.
class SerialKitTest : public ::testing::Test {
 protected:
  // mkdtemp writes the final name into the pattern, so dir_ is set only afterwards. The raw port
  // pointer is taken before ownership moves into the kit. The counting hook returns instead of
  // ending the program as the default one does, so a test can go on using the kit after a loss.
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "serialkit-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    auto port = std::make_unique<FakeSerialPort>();
    port_ = port.get();
    kit_ = std::make_unique<SerialKit>(std::move(port), dir_.string());
    kit_->SetCarrierLossHook([this] { ++hook_calls_; });
  }
  void TearDown() override {
    // The kit goes first, and its port with it, so nothing uses the directory when it is removed;
    // port_ dangles from here on.
    kit_.reset();
    std::filesystem::remove_all(dir_);
  }

  // A plain file is enough to stand for a device, because only its name is looked up and the fake
  // port does the opening.
  void MakeDevice(const std::string& name) { std::ofstream(dir_ / name).put('\n'); }
  void OpenPort(std::int16_t port, std::uint32_t speed) {
    kit_->SerialOpen(port, 0, 8, 0, speed, 0);
  }
  // Takes only what has already reached the ring, so wait for the port to be idle first. The loop
  // asks SerialHasInput because a returned 0 may be a real NUL byte.
  std::string ReadAll() {
    std::string bytes;
    while (kit_->SerialHasInput() == 1) bytes.push_back(static_cast<char>(kit_->SerialReadByte()));
    return bytes;
  }
  // Polling leaves the signal set, so a second call succeeds as well unless DrainInputSignal runs
  // in between. The bound is used up only when no signal comes.
  bool InputSignalled(std::chrono::milliseconds bound = 2s) {
    pollfd fd = {kit_->InputEventFd(), POLLIN, 0};
    return poll(&fd, 1, static_cast<int>(bound.count())) == 1;
  }

  void DrainInputSignal() {
    std::uint64_t count;
    [[maybe_unused]] const ssize_t n = read(kit_->InputEventFd(), &count, sizeof count);
  }

  std::filesystem::path dir_;
  // Owned by kit_, and valid only while the kit lives.
  FakeSerialPort* port_ = nullptr;
  std::unique_ptr<SerialKit> kit_;
  // Goes up once for each SerialHasInput or SerialSendText that meets a lost carrier, not once per
  // loss.
  int hook_calls_ = 0;
};

struct OpenCase {
  std::string name;
  std::vector<std::string> devices_in_dir;
  std::int16_t port, irq, data_bits, parity;
  std::uint32_t speed;
  std::int16_t flow;
  std::string device;  // "" for local mode; a bare name is relative to the scratch directory
  // The speed the port must be configured with, after the divisor is truncated; not checked for
  // local mode.
  std::uint32_t line_speed;
};

class SerialOpenForms : public SerialKitTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(SerialOpenForms, OpensTheRightDeviceAtTheRightSpeedOrStaysLocal) {
  const OpenCase& c = GetParam();
  // The files must exist before the open, which is when the kit chooses between them and the
  // system's device.
  for (const std::string& name : c.devices_in_dir) MakeDevice(name);
  kit_->SerialOpen(c.port, c.irq, c.data_bits, c.parity, c.speed, c.flow);
  kit_->SerialSendText("hello");
  port_->Arrive("x");
  // In local mode the port must never be touched: no open, no bytes either way, and no close even
  // when the door asks for one.
  if (c.device.empty()) {
    EXPECT_TRUE(port_->opened_paths().empty());
    EXPECT_EQ(port_->sent(), "");
    EXPECT_EQ(kit_->SerialHasInput(), 0);
    kit_->SerialClose();
    EXPECT_EQ(port_->closes(), 0);
    return;
  }
  const std::string expected = c.device[0] == '/' ? c.device : (dir_ / c.device).string();
  EXPECT_EQ(port_->opened_paths(), std::vector<std::string>{expected});
  // One entry means that a first open configures the port exactly once.
  EXPECT_EQ(port_->speeds(), std::vector<std::uint32_t>{c.line_speed});
  EXPECT_EQ(port_->sent(), "hello");
  ASSERT_TRUE(port_->WaitUntilIdle());
  EXPECT_EQ(ReadAll(), "x");
  kit_->SerialClose();
  EXPECT_EQ(port_->closes(), 1);
  EXPECT_FALSE(port_->is_open());
}

// After the name and the files come port, irq, data bits, parity, speed and flow, then the
// expected device and speed. Without a matching file, port n maps to /dev/ttyS(n-1), so port 2
// opens /dev/ttyS1. The COM5 file shows that a matching name does not make port 5 valid.
INSTANTIATE_TEST_SUITE_P(
    Cases, SerialOpenForms,
    ::testing::Values(
        OpenCase{"LocalMode", {}, 0, 0, 0, 0, 0, 0, "", 0},
        OpenCase{"PortOutsideOneToFourIsLocal", {"COM5"}, 5, 0, 8, 0, 2400, 0, "", 0},
        OpenCase{"Com1", {}, 1, 0, 8, 0, 2400, 0, "/dev/ttyS0", 2400},
        OpenCase{"Com2At16800RunsAt19200", {}, 2, 0, 8, 0, 16800, 0, "/dev/ttyS1", 19200},
        OpenCase{"Com3At14400", {}, 3, 0, 8, 0, 14400, 0, "/dev/ttyS2", 14400},
        OpenCase{"Com4At38400PassedWhole", {}, 4, 0, 8, 0, 38400, 0, "/dev/ttyS3", 38400},
        OpenCase{"DeviceInDirectoryWins", {"COM1"}, 1, 0, 8, 0, 57600, 0, "COM1", 57600},
        OpenCase{"DeviceFoundRegardlessOfCase", {"com2"}, 2, 0, 8, 0, 9600, 0, "com2", 9600},
        OpenCase{"OtherPortsDeviceIsNotTaken", {"COM1"}, 2, 0, 8, 0, 300, 0, "/dev/ttyS1", 300}),
    [](const auto& info) { return info.param.name; });

TEST_F(SerialKitTest, ClosedLineSendsNothingAndGivesNoInput) {
  kit_->SerialSendText("lost");
  port_->Arrive("ignored");
  EXPECT_EQ(kit_->SerialHasInput(), 0);
  EXPECT_EQ(kit_->SerialReadByte(), 0);
  // Closing a line that was never opened must not reach the port, and a closed line does not count
  // as a lost carrier, so the hook stays quiet.
  kit_->SerialClose();
  EXPECT_EQ(port_->closes(), 0);
  EXPECT_EQ(port_->sent(), "");
  EXPECT_EQ(hook_calls_, 0);
}

// The door opens the port again at every menu cycle: what the caller typed meanwhile stays, the
// device is not opened twice and the saved settings stay those of the first open.
TEST_F(SerialKitTest, RepeatedOpenAppliesTheSpeedAndKeepsTheRing) {
  OpenPort(1, 2400);
  port_->Arrive("AB");
  // AB must be in the ring before the second open; otherwise the test would not show that the open
  // keeps it.
  ASSERT_TRUE(port_->WaitUntilIdle());
  OpenPort(1, 16800);
  port_->Arrive("C");
  ASSERT_TRUE(port_->WaitUntilIdle());
  EXPECT_EQ(ReadAll(), "ABC");
  EXPECT_EQ(port_->opened_paths().size(), 1u);
  EXPECT_EQ(port_->speeds(), (std::vector<std::uint32_t>{2400, 19200}));
  EXPECT_EQ(port_->closes(), 0);
}

TEST_F(SerialKitTest, OpeningAnotherPortOrLocalModeClosesTheOpenLineFirst) {
  OpenPort(1, 2400);
  port_->Arrive("old");
  // The old bytes must be buffered before the switch, so that the empty ring afterwards proves
  // they were dropped and cannot pass for the new caller's input.
  ASSERT_TRUE(port_->WaitUntilIdle());
  OpenPort(2, 2400);
  EXPECT_EQ(port_->closes(), 1);
  EXPECT_EQ(port_->opened_paths(), (std::vector<std::string>{"/dev/ttyS0", "/dev/ttyS1"}));
  EXPECT_EQ(kit_->SerialHasInput(), 0);

  kit_->SerialOpen(0, 0, 0, 0, 0, 0);
  EXPECT_EQ(port_->closes(), 2);
  kit_->SerialSendText("nowhere");
  EXPECT_EQ(port_->sent(), "");
}

// On the caller's line (standard I/O, a socket) the drop file's port never chooses the line:
// local mode, other ports and unknown numbers all open the one line, and switching between them
// keeps it open with its ring.
TEST(CallersLineKit, EveryPortOpensTheOneLineAndSwitchingPortsKeepsItOpen) {
  auto owned = std::make_unique<FakeSerialPort>();
  FakeSerialPort& port = *owned;
  SerialKit kit(std::move(owned), CallersLine{"standard I/O"});
  kit.SetCarrierLossHook([] {});
  kit.SerialOpen(0, 0, 0, 0, 0, 0);
  kit.SerialSendText("menu");
  port.Arrive("1");
  ASSERT_TRUE(port.WaitUntilIdle());
  // Covers other valid ports, a number outside the range and local mode; the byte typed before the
  // loop must outlive all four opens.
  for (std::int16_t other : {1, 3, 9, 0}) kit.SerialOpen(other, 0, 8, 0, 2400, 0);
  EXPECT_EQ(port.opened_paths(), std::vector<std::string>{"standard I/O"});
  EXPECT_EQ(port.closes(), 0);
  EXPECT_EQ(port.sent(), "menu");
  EXPECT_EQ(kit.SerialHasInput(), 1);
  EXPECT_EQ(kit.SerialReadByte(), '1');
  kit.SerialClose();
  EXPECT_EQ(port.closes(), 1);
}

TEST(CallersLineKit, ALineThatCannotOpenFailsNamingTheLine) {
  auto owned = std::make_unique<FakeSerialPort>();
  owned->FailOpenWith(EBADF);
  SerialKit kit(std::move(owned), CallersLine{"socket 7"});
  try {
    kit.SerialOpen(1, 0, 8, 0, 2400, 0);
    ADD_FAILURE() << "the open did not fail";
  } catch (const RunTimeFailure& failure) {
    // Port 1 was asked for, yet the failure names the caller's line and not a serial device.
    EXPECT_EQ(failure.file, "socket 7");
    EXPECT_EQ(failure.reason, std::strerror(EBADF));
  }
}

TEST_F(SerialKitTest, CloseEmptiesTheRingAndLaterSendsGoNowhere) {
  OpenPort(1, 9600);
  port_->Arrive("typed");
  ASSERT_TRUE(port_->WaitUntilIdle());
  kit_->SerialClose();
  EXPECT_EQ(kit_->SerialHasInput(), 0);
  EXPECT_EQ(kit_->SerialReadByte(), 0);
  kit_->SerialSendText("after");
  EXPECT_EQ(port_->sent(), "");
  // After a close the kit has to open the device again, unlike the repeated open of a line that is
  // still open.
  OpenPort(1, 9600);  // a new first open
  EXPECT_EQ(port_->opened_paths().size(), 2u);
  EXPECT_EQ(kit_->SerialHasInput(), 0);
}

TEST_F(SerialKitTest, BytesArriveInOrderSignalTheWaiterAndClearThrowsThemAway) {
  OpenPort(1, 9600);
  // The explicit length keeps the leading NUL, at which a plain literal would end. The 255 checks
  // that bytes are widened unsigned and do not come back as -1.
  port_->Arrive(std::string("\0\xff", 2));
  ASSERT_TRUE(InputSignalled());
  port_->Arrive("hi");
  ASSERT_TRUE(port_->WaitUntilIdle());
  // A NUL from the caller is a byte that waits, read as 0.
  EXPECT_EQ(kit_->SerialHasInput(), 1);
  EXPECT_EQ(kit_->SerialReadByte(), 0);
  EXPECT_EQ(kit_->SerialReadByte(), 255);
  EXPECT_EQ(kit_->SerialReadByte(), 'h');
  // The i of hi is still waiting here, so the clear has something to throw away.
  kit_->SerialClearInput();
  EXPECT_EQ(kit_->SerialHasInput(), 0);
  EXPECT_EQ(kit_->SerialReadByte(), 0);
  port_->Arrive("z");
  ASSERT_TRUE(port_->WaitUntilIdle());
  EXPECT_EQ(ReadAll(), "z");
}

TEST_F(SerialKitTest, OverflowKeepsTheFirst1024Bytes) {
  OpenPort(1, 9600);
  std::string flood;
  // The repeating alphabet shows which end was cut: the first 1024 bytes start with A, while the
  // last 1024 would start at index 476, which is I. The 476 bytes that do not fit are lost, and
  // the emptied ring then takes new input.
  for (int i = 0; i < 1500; ++i) flood.push_back(static_cast<char>('A' + i % 26));
  port_->Arrive(flood);
  ASSERT_TRUE(port_->WaitUntilIdle());
  EXPECT_EQ(ReadAll(), flood.substr(0, 1024));
  port_->Arrive("after");
  ASSERT_TRUE(port_->WaitUntilIdle());
  EXPECT_EQ(ReadAll(), "after");
}

TEST_F(SerialKitTest, SendDeliversEveryByteInOrderAcrossPartialWrites) {
  OpenPort(1, 9600);
  // 256 bytes at no more than 7 a write need at least 37 writes, so the kit has to carry on from
  // where each one stopped. Using every byte value shows that none is changed or ends the text
  // early.
  port_->LimitEachWrite(7);
  std::string all_bytes;
  for (int i = 0; i < 256; ++i) all_bytes.push_back(static_cast<char>(i));
  kit_->SerialSendText(all_bytes);
  // An empty text must add nothing; WriteSome requires bytes that are not empty.
  kit_->SerialSendText("");
  kit_->SerialSendText(std::string(3, '\0'));
  EXPECT_EQ(port_->sent(), all_bytes + std::string(3, '\0'));
  EXPECT_EQ(hook_calls_, 0);
}

struct LossCase {
  std::string name;
  bool hang_up;  // else DCD drops
};

class CarrierLossOnInput : public SerialKitTest, public ::testing::WithParamInterface<LossCase> {};

TEST_P(CarrierLossOnInput, HasInputCallsTheHookAndGivesZeroWhateverIsBuffered) {
  OpenPort(1, 9600);
  port_->Arrive("ab");
  ASSERT_TRUE(port_->WaitUntilIdle());
  if (GetParam().hang_up) {
    // Removes the signal left by ab, so that the wait below can succeed only through the hang-up.
    DrainInputSignal();
    port_->HangUp();
    // The waiting door is woken by the hang-up itself, which the kit has noted by then.
    ASSERT_TRUE(InputSignalled());
  } else {
    // No wait is needed here: SerialHasInput has to find the dropped DCD by itself when it is
    // called.
    port_->SetDcd(false);
  }
  EXPECT_EQ(kit_->SerialHasInput(), 0);
  EXPECT_EQ(hook_calls_, 1);
  // Reading ignores the carrier.
  EXPECT_EQ(kit_->SerialReadByte(), 'a');
  EXPECT_EQ(kit_->SerialReadByte(), 'b');
  kit_->SerialSendText("bye");
  EXPECT_EQ(hook_calls_, 2);
  EXPECT_EQ(port_->sent(), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, CarrierLossOnInput,
                         ::testing::Values(LossCase{"PeerHangsUp", true},
                                           LossCase{"DcdDrops", false}),
                         [](const auto& info) { return info.param.name; });

struct SendLossCase {
  std::string name;
  LineEnd how;
};

class CarrierLossDuringSend : public SerialKitTest,
                              public ::testing::WithParamInterface<SendLossCase> {};

TEST_P(CarrierLossDuringSend, SendStopsCallsTheHookOnceAndDropsTheRest) {
  OpenPort(1, 9600);
  // An unusual value, so the check on the recorded timeouts proves that this limit, and not a
  // default, reaches the port's writes.
  kit_->SetSendStallLimit(1234ms);
  port_->LimitEachWrite(3);
  // With at most 3 bytes a write, the line ends after 10 of the 100 bytes, in the middle of the
  // send, and the other 90 must be dropped.
  port_->EndLineAfterSending(10, GetParam().how);
  const std::string text(100, 'x');
  kit_->SerialSendText(text);
  EXPECT_EQ(port_->sent(), text.substr(0, 10));
  EXPECT_EQ(hook_calls_, 1);
  for (auto timeout : port_->timeouts()) EXPECT_EQ(timeout, 1234ms);
  // The loss stays: the door's next look at the line sees it too.
  EXPECT_EQ(kit_->SerialHasInput(), 0);
  EXPECT_EQ(hook_calls_, 2);
}

INSTANTIATE_TEST_SUITE_P(Cases, CarrierLossDuringSend,
                         ::testing::Values(SendLossCase{"PeerHangsUp", LineEnd::kHangUp},
                                           SendLossCase{"PeerStopsReading", LineEnd::kStall},
                                           SendLossCase{"DcdDrops", LineEnd::kDropDcd}),
                         [](const auto& info) { return info.param.name; });

// Builds its own kit because the fixture has replaced the default hook. That hook throws
// ProgramEnd with status 0, so a caller hanging up counts as a normal end.
TEST_F(SerialKitTest, DefaultHookEndsTheDoorNormally) {
  auto port = std::make_unique<FakeSerialPort>();
  FakeSerialPort* line = port.get();
  SerialKit kit(std::move(port), dir_.string());
  kit.SerialOpen(1, 0, 8, 0, 9600, 0);
  line->SetDcd(false);
  try {
    kit.SerialHasInput();
    FAIL() << "the door went on after the caller hung up";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.status, 0);
  }
}

struct FailureCase {
  std::string name;
  bool at_open;  // else the device opens but cannot be set up
  int error;
};

class PortFailure : public SerialKitTest, public ::testing::WithParamInterface<FailureCase> {};

// The scratch directory is empty, so port 3 falls back to /dev/ttyS2. When the setup is refused
// the device is already open, and the kit must close it before the failure leaves SerialOpen.
// Afterwards the line behaves as if it had never been opened.
TEST_P(PortFailure, EndsThroughTheFailurePathNamingTheDeviceAndLeavesNothingOpen) {
  const FailureCase& c = GetParam();
  if (c.at_open) {
    port_->FailOpenWith(c.error);
  } else {
    port_->FailConfigureWith(c.error);
  }
  try {
    OpenPort(3, 9600);
    FAIL() << "the open was reported as a success";
  } catch (const RunTimeFailure& failure) {
    EXPECT_EQ(failure.file, "/dev/ttyS2");
    EXPECT_EQ(failure.reason, std::strerror(c.error));
  }
  EXPECT_FALSE(port_->is_open());
  kit_->SerialSendText("nothing");
  EXPECT_EQ(port_->sent(), "");
  EXPECT_EQ(kit_->SerialHasInput(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, PortFailure,
                         ::testing::Values(FailureCase{"NoSuchDevice", true, ENOENT},
                                           FailureCase{"NoPermission", true, EACCES},
                                           FailureCase{"SpeedRefused", false, EINVAL}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace brellix
