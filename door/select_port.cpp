#include <cstdint>
#include <string_view>

#include "door/door.h"
#include "platform/program_end.h"

namespace brellix {
namespace {

// Kept apart from 0, which is a valid result and means local mode.
constexpr int kUnsupported = -1;

struct PortRow {
  std::string_view text;
  int port;  // 0 for local mode
};

// Exact texts only: "COM1" without the colon or "com1:" take the last row, local mode.
constexpr PortRow kPortTable[] = {
    {"COM0:", 0},
    {"COM1:", 1},
    {"COM2:", 2},
    {"COM3:", 3},
    {"COM4:", 4},
    {"COM5:", kUnsupported},
    {"COM6:", kUnsupported},
    {"COM7:", kUnsupported},
    {"COM8:", kUnsupported},
};

struct SpeedRow {
  std::string_view text;
  std::uint32_t speed;
};

constexpr SpeedRow kSpeedTable[] = {
    {"300", 300},     {"1200", 1200},   {"2400", 2400},   {"4800", 4800},   {"9600", 9600},
    {"14400", 14400}, {"16800", 16800}, {"19200", 19200}, {"38400", 38400}, {"57600", 57600},
};

// A text such as "115200" is not in the table and so gives 300.
constexpr std::uint32_t kSpeedForAnyOtherText = 300;

int PortFor(std::string_view text) {
  for (const PortRow& row : kPortTable) {
    if (row.text == text) return row.port;
  }
  return 0;
}

std::uint32_t SpeedFor(std::string_view text) {
  for (const SpeedRow& row : kSpeedTable) {
    if (row.text == text) return row.speed;
  }
  return kSpeedForAnyOtherText;
}

}  // namespace

bool Door::PortSupported() const { return PortFor(PortItem()) != kUnsupported; }

void Door::UnsupportedPort() {
  platform_.beeper.Beep();
  platform_.beeper.Beep();
  platform_.screen.PrintLine("ERROR: THIS COM PORT IS NOT SUPPORTED!");
  if (!rules_.report_unsupported_port) EndProgram(1);
  // Nobody reads the door's screen here: the caller hears one line over their own line (the
  // numbers choose nothing on it), and the log gets the reason through the failure path.
  line_.SerialOpen(1, 0, 8, 0, SpeedFor(SpeedItem()), 0);
  Send(kUnsupportedPortLine);
  FailRunTime(drop_reader_ == nullptr ? DropFilePath() : "the drop file",
              "names the port " + PortItem() +
                  ", which the door does not support; the caller is on standard I/O or a "
                  "socket, where any of COM0: to COM4: serves");
}

void Door::SelectPort() {
  const int port = PortFor(PortItem());
  if (port == kUnsupported) UnsupportedPort();
  if (port == 0) {
    line_.SerialOpen(0, 0, 0, 0, 0, 0);
    return;
  }
  line_.SerialOpen(static_cast<std::int16_t>(port), 0, 8, 0, SpeedFor(SpeedItem()), 0);
}

}  // namespace brellix
