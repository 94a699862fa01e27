// BELLUP.EXE and BELLDOWN.EXE on an emulated PC (DOSBox): the same lines on the BIOS screen and
// the same PAGE.DAT bytes as the Linux programs, checked against the same expected texts.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tests/dos_programs.h"
#include "tests/page_switch_expectations.h"

namespace brellix::e2e {
namespace {

struct SwitchCase {
  const char* name;
  bool up;
  const char* existing;  // PAGE.DAT before the run; nullptr for none
  const char* written;
};

void PrintTo(const SwitchCase& c, std::ostream* os) { *os << c.name; }

class DosPageSwitch : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(DosPageSwitch, ShowsTwelveLinesAndReplacesPageDat) {
  REQUIRE_DOSBOX();
  const SwitchCase& c = GetParam();
  DosBoxJob job = DosProgramJob(c.up ? "BELLUP.EXE" : "BELLDOWN.EXE");
  if (c.existing != nullptr) job.files.emplace_back("PAGE.DAT", c.existing);
  job.bring_back = {"PAGE.DAT", "PAGE.$$$"};

  const DosBoxOutcome outcome = RunInDosBox(DosBoxPath(), job);

  ASSERT_EQ(outcome.error, "");
  EXPECT_EQ(outcome.exit_status, 0);
  EXPECT_EQ(ScreenText(outcome), std::string(c.up ? kFirstSevenUp : kFirstSevenDown) +
                                     std::string(c.up ? kLastFiveUp : kLastFiveDown));
  EXPECT_EQ(FileAfter(outcome, "PAGE.DAT"), c.written);
  EXPECT_EQ(FileAfter(outcome, "PAGE.$$$"), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, DosPageSwitch,
    ::testing::Values(SwitchCase{"BellUpCreatesMissingFile", true, nullptr, "YES\r\n"},
                      SwitchCase{"BellDownReplacesSeveralLines", false,
                                 "YES\r\nYES\r\nand more, with a comma\r\n", "NO\r\n"},
                      SwitchCase{"BellUpReplacesNo", true, "NO\r\n", "YES\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// DOSBox 0.74 shows no read-only attribute on a folder drive, so the refusal is shown with a
// folder in PAGE.DAT's place, which takes the same way out.
class DosPageSwitchBlocked : public ::testing::TestWithParam<bool> {};

TEST_P(DosPageSwitchBlocked, StopsAfterSevenLinesWithFailureAndLeavesNothingNew) {
  REQUIRE_DOSBOX();
  const bool up = GetParam();
  DosBoxJob job = DosProgramJob(up ? "BELLUP.EXE" : "BELLDOWN.EXE");
  job.files.emplace_back("PAGE.DAT/", "");
  job.bring_back = {"PAGE.$$$"};

  const DosBoxOutcome outcome = RunInDosBox(DosBoxPath(), job);

  ASSERT_EQ(outcome.error, "");
  EXPECT_EQ(outcome.exit_status, 1);
  EXPECT_EQ(ScreenText(outcome), std::string(up ? kFirstSevenUp : kFirstSevenDown) +
                                     (up ? "BELLUP" : "BELLDOWN") + ": PAGE.DAT: is a directory\n");
  EXPECT_EQ(FileAfter(outcome, "PAGE.$$$"), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Runs, DosPageSwitchBlocked, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "BellUp" : "BellDown"; });

}  // namespace
}  // namespace brellix::e2e
