// BELLUP and BELLDOWN run as the SysOp runs them: in a door directory, on a terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "tests/built_programs.h"
#include "tests/door_directory.h"
#include "tests/page_switch_expectations.h"
#include "tests/pty_harness.h"

namespace brellix::e2e {
namespace {

struct SwitchRun {
  const char* name;
  bool up;
  std::vector<std::string> args;
  const char* existing_name;   // nullptr: no PAGE.DAT before the run
  const char* existing_bytes;  // content before the run
  const char* written_name;    // the file name afterwards
  const char* written_bytes;
};

void PrintTo(const SwitchRun& c, std::ostream* os) { *os << c.name; }

class PageSwitchRun : public ::testing::TestWithParam<SwitchRun> {};

TEST_P(PageSwitchRun, WritesTheStateWordAndShowsTwelveLines) {
  const SwitchRun& run = GetParam();
  Harness h;
  ASSERT_TRUE(h.ok()) << h.error();
  if (run.existing_name != nullptr) h.WriteFile(run.existing_name, run.existing_bytes);
  // Without PAGE.DAT the directory is a door directory by the door in it.
  if (run.existing_name == nullptr) h.WriteFile("calldoor", "");

  ASSERT_TRUE(h.Start(run.up ? kBellUp : kBellDown, run.args));
  const ExitResult result = h.WaitExit();

  EXPECT_TRUE(result.ExitedWith(0)) << result.Describe();
  EXPECT_EQ(h.SysopText(), std::string(run.up ? kFirstSevenUp : kFirstSevenDown) +
                               std::string(run.up ? kLastFiveUp : kLastFiveDown));
  EXPECT_EQ(h.ReadFile(run.written_name), run.written_bytes);
  // One PAGE.DAT, whatever its letter case, and no leftover beside it.
  std::vector<std::string> expected{"COM1", run.written_name};
  if (run.existing_name == nullptr) expected.push_back("calldoor");
  EXPECT_EQ(h.ListDir(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, PageSwitchRun,
    ::testing::Values(
        SwitchRun{"BellUpCreatesMissingFile", true, {}, nullptr, "", "PAGE.DAT", "YES\r\n"},
        SwitchRun{"BellDownReplacesSeveralLines",
                  false,
                  {},
                  "PAGE.DAT",
                  "YES\r\nYES\r\nand more, with a comma\r\n",
                  "PAGE.DAT",
                  "NO\r\n"},
        SwitchRun{"BellUpReplacesLowerCaseFileInPlace",
                  true,
                  {},
                  "page.dat",
                  "NO\r\n",
                  "page.dat",
                  "YES\r\n"},
        SwitchRun{"BellDownIgnoresItsArguments",
                  false,
                  {"YES", "-x", "PAGE.DAT"},
                  "PAGE.DAT",
                  "YES\r\n",
                  "PAGE.DAT",
                  "NO\r\n"},
        SwitchRun{"BellUpRewritesTheSameState",
                  true,
                  {"/?"},
                  "PAGE.DAT",
                  "YES\r\n",
                  "PAGE.DAT",
                  "YES\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

struct BlockedRun {
  const char* name;
  bool up;
  bool directory;  // a folder named PAGE.DAT instead of a read-only file
};

void PrintTo(const BlockedRun& c, std::ostream* os) { *os << c.name; }

class PageSwitchBlocked : public ::testing::TestWithParam<BlockedRun> {};

TEST_P(PageSwitchBlocked, StopsAfterSevenLinesWithFailureAndLeavesTheOldFile) {
  const BlockedRun& run = GetParam();
  Harness h;
  ASSERT_TRUE(h.ok()) << h.error();
  if (run.directory) {
    h.MakeDir("PAGE.DAT");
  } else {
    h.WriteFile("PAGE.DAT", "MAYBE\r\n", 0444);
  }

  ASSERT_TRUE(h.Start(run.up ? kBellUp : kBellDown));
  const ExitResult result = h.WaitExit();

  EXPECT_TRUE(result.ExitedWith(1)) << result.Describe();
  const std::string text = h.SysopText();
  const std::string first_seven(run.up ? kFirstSevenUp : kFirstSevenDown);
  ASSERT_EQ(text.substr(0, first_seven.size()), first_seven) << text;
  const std::string rest = text.substr(first_seven.size());
  // One failure line naming the program and the file, and nothing after it.
  EXPECT_EQ(rest.rfind(std::string(run.up ? "BELLUP" : "BELLDOWN") + ": PAGE.DAT: ", 0), 0u)
      << rest;
  EXPECT_EQ(rest.find('\n'), rest.size() - 1) << rest;
  // Nothing new beside the old PAGE.DAT, which keeps its bytes.
  EXPECT_EQ(h.ListDir(), (std::vector<std::string>{"COM1", "PAGE.DAT"}));
  if (!run.directory) {
    EXPECT_EQ(h.ReadFile("PAGE.DAT"), "MAYBE\r\n");
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, PageSwitchBlocked,
                         ::testing::Values(BlockedRun{"BellUpReadOnlyFile", true, false},
                                           BlockedRun{"BellDownReadOnlyFile", false, false},
                                           BlockedRun{"BellUpFolderInItsPlace", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// What the door does at its next start after each program.
struct NextCall {
  const char* name;
  bool up;
};

void PrintTo(const NextCall& c, std::ostream* os) { *os << c.name; }

class DoorAfterPageSwitch : public ::testing::TestWithParam<NextCall> {};

TEST_P(DoorAfterPageSwitch, TakesThePathTheSwitchChose) {
  if (kCalldoor.empty()) GTEST_SKIP() << "calldoor is not built in this tree";
  const NextCall& next = GetParam();
  Harness h;
  ASSERT_TRUE(h.ok()) << h.error();
  LayOutDoor(h, next.up ? "NO" : "YES");
  ASSERT_TRUE(h.Start(next.up ? kBellUp : kBellDown));
  ASSERT_TRUE(h.WaitExit().ExitedWith(0));

  // The door's call runs on terminals of its own, in a directory holding the switched file.
  Harness door;
  ASSERT_TRUE(door.ok()) << door.error();
  LayOutDoor(door, "");
  door.WriteFile("PAGE.DAT", h.ReadFile("PAGE.DAT").value_or(""));
  ASSERT_TRUE(door.Start(kCalldoor));
  if (next.up) {
    ASSERT_TRUE(door.ExpectCaller(kPrompt)) << Printable(door.CallerOutput());
    ASSERT_TRUE(door.WaitUntilWaiting());
    ASSERT_TRUE(door.SendCaller("6"));
    ASSERT_TRUE(door.ExpectCaller("6"));
    ASSERT_TRUE(door.SendCaller("\r"));
    EXPECT_TRUE(door.WaitExit().ExitedWith(0));
    EXPECT_EQ(door.ReadFile("PAGE.DAT"), "YES\r\n");
  } else {
    EXPECT_TRUE(door.WaitExit().ExitedWith(0));
    EXPECT_EQ(door.CallerOutput(), "\f" + std::string(kNotice)) << Printable(door.CallerOutput());
    EXPECT_EQ(door.ReadFile("PAGE.DAT"), "NO\r\n");
  }
}

INSTANTIATE_TEST_SUITE_P(Switches, DoorAfterPageSwitch,
                         ::testing::Values(NextCall{"AfterBellUpTheMenu", true},
                                           NextCall{"AfterBellDownTheNotice", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Words that must never switch: each leaves PAGE.DAT byte for byte as it was and makes nothing.
struct NoSwitchRun {
  const char* name;
  bool up;
  std::vector<std::string> args;
  bool door_directory;  // PAGE.DAT is there; else the directory holds only COM1 and notes
  int status;
  const char* stdout_start;  // what the program prints first (on its terminal)
};

void PrintTo(const NoSwitchRun& c, std::ostream* os) { *os << c.name; }

class PageSwitchWords : public ::testing::TestWithParam<NoSwitchRun> {};

TEST_P(PageSwitchWords, LeaveTheDirectoryAsItWas) {
  const NoSwitchRun& run = GetParam();
  Harness h;
  ASSERT_TRUE(h.ok()) << h.error();
  if (run.door_directory) h.WriteFile("PAGE.DAT", "MAYBE\r\n");
  h.WriteFile("notes.txt", "x");
  const std::vector<std::string> before = h.ListDir();

  ASSERT_TRUE(h.Start(run.up ? kBellUp : kBellDown, run.args));
  const ExitResult result = h.WaitExit();

  EXPECT_TRUE(result.ExitedWith(run.status)) << result.Describe();
  const std::string text = h.SysopText();
  EXPECT_EQ(text.rfind(run.stdout_start, 0), 0u) << text;
  // A refusal is one line.
  if (run.status != 0) {
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
  }
  EXPECT_EQ(h.ListDir(), before);
  if (run.door_directory) {
    EXPECT_EQ(h.ReadFile("PAGE.DAT"), "MAYBE\r\n");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Words, PageSwitchWords,
    ::testing::Values(
        NoSwitchRun{"BellUpHelp", true, {"--help"}, true, 0, "Usage: BELLUP [--dir DIR]"},
        NoSwitchRun{"BellDownHelpOutsideADoorDirectory",
                    false,
                    {"--help"},
                    false,
                    0,
                    "Usage: BELLDOWN [--dir DIR]"},
        NoSwitchRun{"BellDownVersion", false, {"--version"}, true, 0, "BELLDOWN (Brellix) 2.00"},
        NoSwitchRun{"BellUpUnknownOption",
                    true,
                    {"YES", "--bogus"},
                    true,
                    1,
                    "BELLUP: unknown option '--bogus'"},
        NoSwitchRun{"BellUpOutsideADoorDirectory",
                    true,
                    {},
                    false,
                    1,
                    "BELLUP: the current directory is not a door directory"},
        NoSwitchRun{"BellDownIntoAMissingDirectory",
                    false,
                    {"--dir", "no-such-dir"},
                    true,
                    1,
                    "BELLDOWN: no-such-dir: No such file or directory"}),
    [](const auto& info) { return std::string(info.param.name); });

// --dir names the door directory wherever the switch runs, even one it would refuse as the
// current directory.
TEST(PageSwitchDir, SwitchesTheNamedDirectoryFromAnother) {
  Harness h;
  ASSERT_TRUE(h.ok()) << h.error();
  h.MakeDir("door");
  h.WriteFile("door/PAGE.DAT", "YES\r\n");

  ASSERT_TRUE(h.Start(kBellDown, {"--dir=" + h.dir() + "/door"}));
  const ExitResult result = h.WaitExit();

  EXPECT_TRUE(result.ExitedWith(0)) << result.Describe();
  EXPECT_EQ(h.ReadFile("door/PAGE.DAT"), "NO\r\n");
  EXPECT_EQ(h.ListDir(), (std::vector<std::string>{"COM1", "door"}));
}

}  // namespace
}  // namespace brellix::e2e
