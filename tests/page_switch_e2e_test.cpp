// BELLUP and BELLDOWN run as the SysOp runs them: in a door directory, on a terminal.
#include <gtest/gtest.h>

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

  ASSERT_TRUE(h.Start(run.up ? kBellUp : kBellDown, run.args));
  const ExitResult result = h.WaitExit();

  EXPECT_TRUE(result.ExitedWith(0)) << result.Describe();
  EXPECT_EQ(h.SysopText(), std::string(run.up ? kFirstSevenUp : kFirstSevenDown) +
                               std::string(run.up ? kLastFiveUp : kLastFiveDown));
  EXPECT_EQ(h.ReadFile(run.written_name), run.written_bytes);
  // One PAGE.DAT, whatever its letter case, and no leftover beside it.
  EXPECT_EQ(h.ListDir(), (std::vector<std::string>{"COM1", run.written_name}));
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
                  {"YES", "--help", "PAGE.DAT"},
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

}  // namespace
}  // namespace brellix::e2e
