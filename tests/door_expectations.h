// The files of a door directory (a DOOR.SYS as a BBS writes it, the CONFIG.DAT that points at
// it) and the door's fixed texts as the caller receives them. The Linux end-to-end tests and the
// DOS tests in DOSBox check the door against these same bytes, so the two builds cannot drift
// apart.
#pragma once

#include <string>
#include <string_view>

#include "door/banner.h"

namespace brellix::e2e {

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

inline constexpr std::string_view kNotice =
    "I am sorry but the SysOp is UNAVAILABLE at this time for a page, please try\r\n"
    "again later. You may leave a COMMENT to the SysOp on the BBS, I am sure the\r\n"
    "SysOp will get back to you as soon as possible. \r\n"
    "\r\n"
    "Thank you for using the Brellix 2.00\r\n"
    "Now returning you to the BBS.\r\n";

inline constexpr std::string_view kPrompt =
    "Please enter selection from 1 to 6 then press (ENTER)\r\n";

inline const std::string kCrLf = "\r\n";
inline const std::string kHeading = "                           MAIN MENU               ";

inline const char* const kPlainLines[] = {
    "  1 = William Tell Overture", "  2 = Beep the SysOp",
    "  3 = Battle Hymn",           "  4 = Warning type of music",
    "  5 = Popeye Theme Song",     "  6 = Forget it and go back to the BBS"};

inline std::string Sgr(std::string_view parameter) {
  return "\x1b[" + std::string(parameter) + "m";
}

// What the caller receives from the plain menu, up to and including the prompt.
inline std::string PlainMenuBytes() {
  std::string bytes = "\r\n\f\r\n";
  for (auto line : kBannerLines) bytes += std::string(line) + kCrLf;
  bytes += kCrLf + kHeading + kCrLf + kCrLf;
  for (auto line : kPlainLines) bytes += std::string(line) + kCrLf;
  return bytes + kCrLf + std::string(kPrompt);
}

// What the caller receives from the colour menu (after its leading FF), up to the prompt.
inline std::string AnsiMenuBytes() {
  std::string bytes = Sgr("0;1") + "A " + Sgr("31") + "N " + Sgr("34") + "S " + Sgr("33") + "I " +
                      Sgr("34") + "DETECTED" + kCrLf;
  bytes += Sgr("33") + Sgr("0;1") + kCrLf + Sgr("33");
  for (auto line : kBannerLines) bytes += std::string(line) + kCrLf;
  bytes += "\r" + Sgr("34") + kCrLf + Sgr("31") + kHeading + kCrLf + kCrLf;
  const char* const colours[] = {"36", "35", "34", "36", "33", "34"};
  for (int i = 0; i < 6; ++i) {
    const std::string line = kPlainLines[i];
    bytes += Sgr("32") + line.substr(0, 6) + Sgr(colours[i]) + line.substr(6) + kCrLf;
  }
  return bytes + Sgr("15") + kCrLf + std::string(kPrompt);
}

// What the caller receives when chat mode starts, and when it ends.
inline const std::string kChatEnd =
    "\r\nSYSOP HAS ENDED CHAT, NOW RETURNING YOU TO THE BBS\r\n"
    "Thanks for using BRELLIX VERSION 2.00\r\n"
    "Returning you to the BBS...........\r\n";

inline std::string Greeting(bool graphics) {
  return "\f" + std::string(graphics ? "\x1b[0;1m" : "") +
         "The SysOp has brought you into chat!!\r\n\r\nMay I help you?\r\n\r\n";
}

}  // namespace brellix::e2e
