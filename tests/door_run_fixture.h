// The fixture every end-to-end run of the door starts from: a scratch door directory with the
// caller on one pseudo-terminal and the SysOp on another, and both terminals' settings taken
// before the run so a test can check they are put back.
#pragma once

#include <gtest/gtest.h>
#include <termios.h>

#include <cctype>
#include <string>
#include <string_view>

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

  // The caller types `keys`, each once the door waits for input, and sees each echoed (in upper
  // case; Enter as the end of a line). False at the first key not sent or not echoed.
  bool CallerTypes(std::string_view keys) {
    for (char key : keys) {
      if (!h.WaitUntilWaiting() || !h.SendCaller(std::string(1, key))) return false;
      const char shown =
          key == '\r' ? '\n' : static_cast<char>(std::toupper(static_cast<unsigned char>(key)));
      if (!h.ExpectCaller(std::string(1, shown))) return false;
    }
    return true;
  }

  // Waits for the door's end and checks that it stopped at its start with one failure line:
  // status 1, not a byte to the caller, and one line on the SysOp's screen after the empty lines
  // paging on shows before it reads the other files, starting "calldoor: " in any letter case.
  // Returns that line, its end included.
  std::string WaitForOneFailureLine() {
    const ExitResult result = h.WaitExit();
    EXPECT_TRUE(result.ExitedWith(1)) << result.Describe();
    EXPECT_EQ(h.CallerOutput(), "") << Printable(h.CallerOutput());
    std::string text = h.SysopText();
    while (text.starts_with("\n")) text.erase(0, 1);
    EXPECT_TRUE(Upper(text).starts_with("CALLDOOR: ")) << text;
    EXPECT_EQ(text.find('\n'), text.size() - 1) << "one line: " << text;
    return text;
  }

  // `text` with its ASCII letters in upper case, for names the door may show in any case.
  static std::string Upper(std::string text) {
    for (char& ch : text) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return text;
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
