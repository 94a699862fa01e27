// The fixture every end-to-end run of the door starts from: a scratch door directory with the
// caller on one pseudo-terminal and the SysOp on another, and both terminals' settings taken
// before the run so a test can check they are put back.
#pragma once

#include <gtest/gtest.h>
#include <termios.h>

#include "tests/built_programs.h"
#include "tests/door_directory.h"
#include "tests/pty_harness.h"

namespace brellix::e2e {

class DoorRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (kCalldoor.empty()) GTEST_SKIP() << "calldoor is not built in this tree";
    ASSERT_TRUE(h.ok()) << h.error();
    // A line setting the door would not choose itself, so that a line left as the door set it
    // shows.
    termios line = h.CallerSettings();
    cfsetspeed(&line, B1200);
    h.SetCallerSettings(line);
    caller_before = h.CallerSettings();
    sysop_before = h.SysopSettings();
  }

  // The caller's line as a BBS of today hands it to the door: a pseudo-terminal, cooked, with
  // echo (these are the settings to put back), and no serial device in the door directory, so
  // that a door that tried the drop file's port would fail.
  void SetUpBbsLine() {
    termios cooked = h.CallerSettings();
    cooked.c_lflag |= ICANON | ECHO | ISIG;
    cooked.c_oflag |= OPOST | ONLCR;
    cooked.c_iflag |= ICRNL;
    h.SetCallerSettings(cooked);
    caller_before = h.CallerSettings();
    h.Remove("COM1");
  }

  // The start most calls on a BBS of today share: the fixture, the BBS's line, paging on.
  // False when the test was skipped or has failed already.
  bool SetUpPagingOnBbsCall() {
    DoorRun::SetUp();
    if (IsSkipped() || HasFatalFailure()) return false;
    SetUpBbsLine();
    LayOutDoor(h, "YES");
    return true;
  }

  // Both terminals are as they were before the run.
  void ExpectSettingsPutBack() {
    EXPECT_TRUE(SameSettings(h.CallerSettings(), caller_before)) << "the caller's line";
    EXPECT_TRUE(SameSettings(h.SysopSettings(), sysop_before)) << "the SysOp's terminal";
  }

  Harness h;
  termios caller_before = {};
  termios sysop_before = {};
};

}  // namespace brellix::e2e
