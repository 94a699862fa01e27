// For the tests of the files the door keeps for the SysOp (the page history, the kept chats): a
// scratch directory with local time set to UTC, and a whole scripted call over the fakes with the
// local keyboard watched as calldoor watches it.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "door/door.h"
#include "platform/watched_keyboard.h"
#include "testing/door_fixture.h"

namespace brellix::testing {

// Made for the test, removed with it; times format as UTC meanwhile.
struct UtcScratchDir {
  UtcScratchDir() {
    setenv("TZ", "UTC", 1);
    tzset();
    std::string pattern = (std::filesystem::path(::testing::TempDir()) / "kept-XXXXXX").string();
    EXPECT_NE(mkdtemp(pattern.data()), nullptr);
    path = pattern;
  }
  ~UtcScratchDir() { std::filesystem::remove_all(path); }

  std::filesystem::path path;
};

struct WatchedCall {
  // The call's three files: PAGE.DAT holding `call.page_state`, CONFIG.DAT naming DOOR.SYS.
  explicit WatchedCall(const CallFiles& call) {
    fake.files.Put("PAGE.DAT", call.page_state + "\r\n");
    fake.files.Put("CONFIG.DAT", "BBS\r\nDOOR.SYS\r\nx\r\ny\r\n");
    fake.files.Put("DOOR.SYS", DoorSys(call));
  }

  // Runs the call with `observer` watching until it ends or `script` runs out; the status it
  // ended with, or `when_exhausted`.
  int Run(DoorObserver& observer, const std::vector<InputEvent>& script, int when_exhausted = 0) {
    door.SetObserver(&observer);
    fake.input_wait.Script(script);
    try {
      door.Run();
    } catch (const ProgramEnd& end) {
      return end.status;
    } catch (const ScriptExhausted&) {
    }
    return when_exhausted;
  }

  bool TypedLocally() const { return keyboard.LastPollGaveAKey(); }

  FakePlatform fake;
  WatchedKeyboard keyboard{fake.keyboard};
  Door door{DoorPlatform{fake.files, fake.screen, keyboard, fake.input_wait, fake.beeper,
                         fake.pauser, fake.runner},
            fake.line};
};

}  // namespace brellix::testing
