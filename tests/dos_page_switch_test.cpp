// BELLUP.EXE and BELLDOWN.EXE on an emulated PC (DOSBox): the same lines on the BIOS screen and
// the same PAGE.DAT bytes as the Linux programs, checked against the same expected texts.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "tests/dos_programs.h"
#include "tests/fat12_image.h"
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
  job.bring_back = {"PAGE.DAT", "PAGE.$$$", "PAGE.BAK"};

  const DosBoxOutcome outcome = RunInDosBox(DosBoxPath(), job);

  ASSERT_EQ(outcome.error, "");
  EXPECT_EQ(outcome.exit_status, 0);
  EXPECT_EQ(ScreenText(outcome), std::string(c.up ? kFirstSevenUp : kFirstSevenDown) +
                                     std::string(c.up ? kLastFiveUp : kLastFiveDown));
  EXPECT_EQ(FileAfter(outcome, "PAGE.DAT"), c.written);
  EXPECT_EQ(FileAfter(outcome, "PAGE.$$$"), std::nullopt);
  EXPECT_EQ(FileAfter(outcome, "PAGE.BAK"), std::nullopt) << "the old file kept aside stays";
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

// On a real DOS disk (a FAT image as drive A:, the current drive) a PAGE.DAT with the read-only
// attribute is refused and left as it was, and so is any PAGE.DAT on a full disk; a writable one
// is replaced whole, with nothing left beside it.
struct DiskCase {
  const char* name;
  bool up;
  std::uint8_t attributes;
  int status;
  const char* after;   // PAGE.DAT afterwards
  const char* reason;  // the failure line's reason when the status is 1
  bool full = false;   // a disk without a free cluster
};

void PrintTo(const DiskCase& c, std::ostream* os) { *os << c.name; }

// Clusters left on the test disk after README.TXT (two) and PAGE.DAT (one).
constexpr std::size_t kFreeClusters = 2847 - 3;

class DosPageSwitchOnDisk : public ::testing::TestWithParam<DiskCase> {};

TEST_P(DosPageSwitchOnDisk, RefusesAReadOnlyPageDatAndReplacesAWritableOne) {
  REQUIRE_DOSBOX();
  const DiskCase& c = GetParam();
  DosBoxJob job = DosProgramJob(c.up ? "BELLUP.EXE" : "BELLDOWN.EXE");
  std::vector<FloppyEntry> files = {{"README.TXT", std::string(700, 'r')},
                                    {"PAGE.DAT", "MAYBE\r\n", c.attributes}};
  if (c.full) files.push_back({"BIG.DAT", std::string(kFreeClusters * 512, 'b')});
  job.floppy = MakeFloppy(files);

  const DosBoxOutcome outcome = RunInDosBox(DosBoxPath(), job);

  ASSERT_EQ(outcome.error, "");
  EXPECT_EQ(outcome.exit_status, c.status);
  const std::string first_seven(c.up ? kFirstSevenUp : kFirstSevenDown);
  if (c.status == 0) {
    EXPECT_EQ(ScreenText(outcome), first_seven + std::string(c.up ? kLastFiveUp : kLastFiveDown));
  } else {
    EXPECT_EQ(ScreenText(outcome),
              first_seven + (c.up ? "BELLUP" : "BELLDOWN") + ": PAGE.DAT: " + c.reason + "\n");
  }
  EXPECT_EQ(FloppyFile(outcome.floppy, "PAGE.DAT"), c.after);
  std::vector<std::string> names = {"README.TXT", "PAGE.DAT"};
  if (c.full) names.push_back("BIG.DAT");
  EXPECT_EQ(FloppyNames(outcome.floppy), names);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, DosPageSwitchOnDisk,
    ::testing::Values(DiskCase{"BellUpReadOnly", true, 0x21, 1, "MAYBE\r\n", "read-only file"},
                      DiskCase{"BellDownReadOnly", false, 0x21, 1, "MAYBE\r\n", "read-only file"},
                      DiskCase{"BellUpWritable", true, 0x20, 0, "YES\r\n", ""},
                      DiskCase{"BellDownWritable", false, 0x20, 0, "NO\r\n", ""},
                      DiskCase{"BellDownDiskFull", false, 0x20, 1, "MAYBE\r\n", "disk full", true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brellix::e2e
