// For the door's unit tests: a Door over the fakes, with the files of a typical call in place.
//
// DoorHarness builds PAGE.DAT, CONFIG.DAT and a DOOR.SYS whose port, speed, graphics flag,
// caller name and location a test chooses; EndStatus runs a routine that is meant to end the
// door and gives the status it ended with (a routine that returns instead is a test failure).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "door/door.h"
#include "door/item_files.h"
#include "platform/program_end.h"
#include "testing/fake_platform.h"

namespace brellix::testing {

struct CallFiles {
  std::string page_state = "YES";
  std::string port = "COM1:";
  std::string speed = "2400";
  std::string graphics = "NG";
  std::string name = "JOHN SMITH";
  std::string location = "Springfield, IL";
};

// A DOOR.SYS as a BBS writes it: CR LF lines, the location on line 11, graphics on line 20.
inline std::string DoorSys(const CallFiles& call) {
  return call.port + "\r\n" + call.speed + "\r\n8\r\n1\r\n19200\r\nY\r\nY\r\nY\r\nY\r\n" +  // 1-9
         call.name + "\r\n" + call.location + "\r\n" +                                      // 10-11
         "555 555-0100\r\n555 555-0101\r\nSECRET\r\n30\r\n12\r\n01/01/94\r\n3600\r\n60\r\n" +  // 12-19
         call.graphics + "\r\n23\r\nY\r\n\r\n7\r\n";  // 20-24
}

// One call's worth of fakes and the door over them; make a fresh one for every case.
struct DoorHarness {
  // Writes the three files of a call; the drop file lives under a path of its own.
  void PutCall(const CallFiles& call) {
    fake.files.Put("PAGE.DAT", call.page_state + "\r\n");
    fake.files.Put("CONFIG.DAT", "BBS\r\nnodes\\node1\\DOOR.SYS\r\nx\r\ny\r\n");
    fake.files.Put("nodes\\node1\\DOOR.SYS", DoorSys(call));
  }

  // Fills the door's lists as start-up would have, without running it.
  void LoadCall(const CallFiles& call) {
    PutCall(call);
    door.ConfigItems = ReadItems(fake.files, "config.dat", 4);
    door.DropItems = ReadItems(fake.files, door.DropFilePath(), 22);
  }

  // Runs `routine`, which must end the door, and gives its status.
  std::optional<int> EndStatus(const std::function<void()>& routine) {
    try {
      routine();
    } catch (const ProgramEnd& end) {
      return end.status;
    }
    ADD_FAILURE() << "the door did not end";
    return std::nullopt;
  }

  FakePlatform fake;
  Door door{DoorPlatform{fake.files, fake.screen, fake.keyboard, fake.input_wait, fake.beeper,
                         fake.pauser, fake.runner},
            fake.line};
};

}  // namespace brellix::testing
