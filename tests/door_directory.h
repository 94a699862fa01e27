// A door directory for end-to-end runs laid out in the harness's folder (the files and the
// expected texts themselves are in door_expectations.h, shared with the DOS tests).
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tests/door_expectations.h"
#include "tests/pty_harness.h"

namespace brellix::e2e {

// Lays out a door directory: PAGE.DAT with `page_state`, CONFIG.DAT naming DOOR.SYS, DOOR.SYS.
inline void LayOutDoor(Harness& h, std::string_view page_state, const Call& call = {}) {
  h.WriteFile("PAGE.DAT", std::string(page_state) + "\r\n");
  h.WriteFile("CONFIG.DAT", kConfigDat);
  h.WriteFile("DOOR.SYS", DoorSys(call));
}

// Every regular file of the door directory with its bytes (COM1, the line, left out).
inline std::map<std::string, std::string> Snapshot(const Harness& h) {
  std::map<std::string, std::string> files;
  for (const auto& name : h.ListDir()) {
    if (name == "COM1") continue;
    files[name] = h.ReadFile(name).value_or("<not a readable file>");
  }
  return files;
}

// True when every escape sequence the SysOp's terminal received is one the local screen itself
// writes (a colour, clearing the screen, the cursor home): nothing typed or read was obeyed.
inline bool OnlyScreenSequences(std::string_view out) {
  for (std::size_t i = out.find('\x1b'); i != std::string_view::npos; i = out.find('\x1b', i + 1)) {
    if (i + 1 >= out.size() || out[i + 1] != '[') return false;
    std::size_t j = i + 2;
    while (j < out.size() && ((out[j] >= '0' && out[j] <= '9') || out[j] == ';')) ++j;
    if (j >= out.size() || (out[j] != 'm' && out[j] != 'J' && out[j] != 'H')) return false;
  }
  return true;
}

// The lines of the door directory's file `name` without their ends, in order (none when it cannot
// be read): the log, the history and the notes are a record a line.
inline std::vector<std::string> FileLines(const Harness& h, const std::string& name) {
  std::vector<std::string> lines;
  const std::string text = h.ReadFile(name).value_or("");
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}

// The fields of a record of the history or the notes: `line` split at every tab.
inline std::vector<std::string> TabFields(const std::string& line) {
  std::vector<std::string> fields;
  for (std::size_t at = 0;;) {
    const std::size_t tab = line.find('\t', at);
    fields.push_back(line.substr(at, tab - at));
    if (tab == std::string::npos) return fields;
    at = tab + 1;
  }
}

inline bool SameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && cfgetispeed(&a) == cfgetispeed(&b) &&
         cfgetospeed(&a) == cfgetospeed(&b) &&
         std::string_view(reinterpret_cast<const char*>(a.c_cc), NCCS) ==
             std::string_view(reinterpret_cast<const char*>(b.c_cc), NCCS);
}

}  // namespace brellix::e2e
