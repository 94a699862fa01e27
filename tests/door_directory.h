// The files of a door directory for end-to-end runs: a DOOR.SYS as a BBS writes it, the
// CONFIG.DAT that points at it, the paths of the built programs, and the door's fixed texts as
// the caller receives them.
#pragma once

#include <string>
#include <string_view>

#include "tests/pty_harness.h"

namespace brellix::e2e {

inline const std::string kCalldoor = BRELLIX_CALLDOOR_PATH;
inline const std::string kBellUp = BRELLIX_BELLUP_PATH;
inline const std::string kBellDown = BRELLIX_BELLDOWN_PATH;

struct Call {
  std::string port = "COM1:";
  std::string speed = "2400";
  std::string graphics = "NG";
  std::string name = "JOHN Q PUBLIC";
  std::string location = "Springfield, IL";
};

// A DOOR.SYS of 26 lines with CR LF ends: the port on line 1, the speed on line 2, the caller
// on lines 10 and 11 (a place and a state, so the flag on line 20 is item 21).
inline std::string DoorSys(const Call& call) {
  const std::string lines[] = {call.port,
                               call.speed,
                               "8",
                               "1",
                               "N",
                               "Y",
                               "Y",
                               "Y",
                               "Y",
                               call.name,
                               call.location,
                               "555 555-0100",
                               "555 555-0101",
                               "SECRET",
                               "10",
                               "5",
                               "01/01/94",
                               "999",
                               "60",
                               call.graphics,
                               "23",
                               "Y",
                               "1,2,3",
                               "1",
                               "01/01/99",
                               "1"};
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  return text;
}

inline constexpr std::string_view kConfigDat = "BRELLIX\r\nDOOR.SYS\r\nUNUSED\r\nUNUSED\r\n";

// Lays out a door directory: PAGE.DAT with `page_state`, CONFIG.DAT naming DOOR.SYS, DOOR.SYS.
inline void LayOutDoor(Harness& h, std::string_view page_state, const Call& call = {}) {
  h.WriteFile("PAGE.DAT", std::string(page_state) + "\r\n");
  h.WriteFile("CONFIG.DAT", kConfigDat);
  h.WriteFile("DOOR.SYS", DoorSys(call));
}

inline constexpr std::string_view kNotice =
    "I am sorry but the SysOp is UNAVAILABLE at this time for a page, please try\r\n"
    "again later. You may leave a COMMENT to the SysOp on the BBS, I am sure the\r\n"
    "SysOp will get back to you as soon as possible. \r\n"
    "\r\n"
    "Thank you for using the Brellix 2.00\r\n"
    "Now returning you to the BBS.\r\n";

inline constexpr std::string_view kPrompt =
    "Please enter selection from 1 to 6 then press (ENTER)\r\n";

}  // namespace brellix::e2e
