#include "door/call_setup.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace brellix {
namespace {

// socket_fd is compared only when kind is kSocket; the 0 in the other cases is a filler, as
// ChooseLine leaves -1 there.
struct LineCase {
  const char* name;
  DoorOptions options;
  std::optional<Door32Call> door32;
  LineKind kind;
  int socket_fd;
};

DoorOptions Stdio() {
  DoorOptions o;
  o.stdio = true;
  return o;
}
DoorOptions Socket(int fd) {
  DoorOptions o;
  o.socket_fd = fd;
  return o;
}
Door32Call Door32(int comm_type, int handle) {
  Door32Call call;
  call.comm_type = comm_type;
  call.handle = handle;
  return call;
}

class LineChoices : public ::testing::TestWithParam<LineCase> {};

// Descriptor 5 is an open socket here; 6 is open but no socket; the rest are closed.
TEST_P(LineChoices, Give) {
  const LineCase& c = GetParam();
  // An absent DOOR32.SYS is passed as a null pointer, which ChooseLine tells apart from a file
  // with unusable values.
  const LineChoice choice =
      ChooseLine(c.options, c.door32 ? &*c.door32 : nullptr, [](int fd) { return fd == 5; });
  EXPECT_EQ(choice.kind, c.kind);
  if (c.kind == LineKind::kSocket) {
    EXPECT_EQ(choice.socket_fd, c.socket_fd);
  }
}

// Sockets 9 and 3 are accepted although the check knows only 5: a descriptor given by option is
// not checked. Once a DOOR32.SYS is there, the serial line is never chosen, so even comm type 1
// gives standard I/O.
INSTANTIATE_TEST_SUITE_P(
    CallSetup, LineChoices,
    ::testing::Values(
        LineCase{"NoOptionsIsTheSerialLine", {}, std::nullopt, LineKind::kSerial, 0},
        LineCase{"Stdio", Stdio(), std::nullopt, LineKind::kStdio, 0},
        LineCase{"Socket", Socket(9), std::nullopt, LineKind::kSocket, 9},
        LineCase{"StdioWinsOverALiveHandle", Stdio(), Door32(2, 5), LineKind::kStdio, 0},
        LineCase{"SocketOptionWinsOverTheHandle", Socket(3), Door32(2, 5), LineKind::kSocket, 3},
        LineCase{"TelnetWithALiveSocket", {}, Door32(2, 5), LineKind::kSocket, 5},
        LineCase{"TelnetWithoutAHandle", {}, Door32(2, -1), LineKind::kStdio, 0},
        LineCase{"TelnetHandleThatIsNoSocket", {}, Door32(2, 6), LineKind::kStdio, 0},
        LineCase{"TelnetHandleNotOpen", {}, Door32(2, 7), LineKind::kStdio, 0},
        LineCase{"LocalWithALiveSocketAsWwivWritesIt", {}, Door32(0, 5), LineKind::kStdio, 0},
        LineCase{"Serial", {}, Door32(1, 5), LineKind::kStdio, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Each step takes away the source that won before, so the next in line has to answer: 4 from the
// option, 7 from the file, 2 and 3 from the variables, and at last 1.
TEST(ChooseNode, OptionThenDoor32ThenSynchronetThenWwivThenOne) {
  DoorOptions with_node;
  with_node.node = 4;
  Door32Call call;
  call.node = 7;
  Door32Call no_node;
  no_node.node = 0;
  EXPECT_EQ(ChooseNode(with_node, &call, "2", "3"), 4);
  EXPECT_EQ(ChooseNode({}, &call, "2", "3"), 7);
  // Node 0 in the file counts as not given.
  EXPECT_EQ(ChooseNode({}, &no_node, "2", "3"), 2);
  EXPECT_EQ(ChooseNode({}, nullptr, "2", "3"), 2);
  EXPECT_EQ(ChooseNode({}, nullptr, nullptr, "3"), 3);
  EXPECT_EQ(ChooseNode({}, nullptr, "x", "3"), 3);
  // Both values are whole numbers but below 1, so both are passed over.
  EXPECT_EQ(ChooseNode({}, nullptr, "0", "-2"), 1);
  EXPECT_EQ(ChooseNode({}, nullptr, "", nullptr), 1);
  EXPECT_EQ(ChooseNode({}, nullptr, nullptr, nullptr), 1);
}

// The first half pins the defaults in milliseconds, the second shows that a given value replaces
// them.
TEST(CallersLineRulesFor, HoldTheLastWordsAndEndAGhostByDefault) {
  using std::chrono::milliseconds;
  const CallersLineRules plain = CallersLineRulesFor(Stdio());
  EXPECT_EQ(plain.paging_off_hold, milliseconds(3000));  // the paging-off notice, the busy line
  EXPECT_EQ(plain.farewell_hold, milliseconds(1500));
  EXPECT_EQ(plain.first_key_limit, milliseconds(120000));
  EXPECT_EQ(plain.idle_limit, milliseconds(600000));

  DoorOptions set = Stdio();
  set.exit_pause = milliseconds(250);
  // A given zero must stay zero and not fall back to the 120 seconds.
  set.first_key_limit = milliseconds(0);
  const CallersLineRules given = CallersLineRulesFor(set);
  EXPECT_EQ(given.paging_off_hold, milliseconds(250));
  EXPECT_EQ(given.farewell_hold, milliseconds(250));
  EXPECT_EQ(given.first_key_limit, milliseconds(0));
}

}  // namespace
}  // namespace brellix
