/*
 * Runs SwitchPaging against a fake screen and fake files, once with the texts of each program. The
 * tests cover a full run, a PAGE.DAT that cannot be written and a lock held elsewhere. FirstSeven
 * gives the part of the screen that success and failure share, so it marks exactly where a failed
 * run must stop.
 */
#include "pageswitch/page_switch.h"

#include <gtest/gtest.h>

#include <string>

#include "pageswitch/page_switch_texts.h"
#include "platform/program_end.h"
#include "testing/fake_platform.h"

namespace brellix {
namespace {

struct SwitchCase {
  const char* name;
  const PageSwitchTexts* texts;
  // The expected texts are spelled out here and not taken from `texts`, so a changed word in
  // page_switch_texts.h fails the tests.
  const char* purpose;
  const char* stand_by;
  const char* file_bytes;
  const char* result;
  const char* hint;
};

const SwitchCase kCases[] = {
    {"BELLUP", &kBellUpTexts, "This program switches the BRELLIX ON!!",
     "Stand-By Switching the Brellix ON!", "YES\r\n", "BRELLIX NOW ON, USERS MAY NOW PESTER YOU",
     "To Turn Your Page Back off, you can run BELLDOWN"},
    {"BELLDOWN", &kBellDownTexts, "This program switches the BRELLIX OFF!!",
     "Stand-By Switching the Brellix OFF!", "NO\r\n", "BRELLIX NOW OFF, USERS MAY NOT PESTER YOU",
     "To Turn Your Page Back ON you can run BELLUP"},
};

// The first seven lines both programs show before PAGE.DAT is written.
std::string FirstSeven(const SwitchCase& c) {
  // The blank line after the purpose counts as one of the seven, hence the two line ends there.
  return std::string("{clear}") + "Brellix Version 2.00\n" +
         "Copyright (C) 1994 Quillfeather Software.  All rights reserved.\n" +
         "Support BBS: The Lantern Room  (555) 555-0142\n" +
         "Test site: Harbor Lights BBS  (555) 555-0187 / (555) 555-0188\n" + c.purpose + "\n\n" +
         c.stand_by + "\n";
}

class PageSwitch : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(PageSwitch, ShowsTwelveLinesAndReplacesPageDat) {
  const SwitchCase& c = GetParam();
  testing::FakeScreen screen;
  testing::FakeFiles files;
  // The lower-case name must be found as PAGE.DAT, and the three old lines would show if any part
  // of them outlived the write.
  files.Put("page.dat", "YES\r\nNO\r\nsomething else, entirely\r\n");

  EXPECT_EQ(SwitchPaging(screen, files, *c.texts), 0);

  // Five lines follow the seven to make twelve: blank, result, blank, hint and the closing line.
  EXPECT_EQ(screen.shown, FirstSeven(c) + "\n" + c.result + "\n\n" + c.hint + "\nEND OF PROGRAM\n");
  EXPECT_EQ(files.Content("PAGE.DAT"), c.file_bytes);
  // Written once, never read: the old state plays no part.
  EXPECT_EQ(files.log, std::vector<std::string>{"replace PAGE.DAT"});
}

TEST_P(PageSwitch, UnwritablePageDatStopsAfterSevenLinesAndKeepsTheOldFile) {
  const SwitchCase& c = GetParam();
  testing::FakeScreen screen;
  testing::FakeFiles files;
  files.Put("PAGE.DAT", "MAYBE\r\n");
  files.MakeUnwritable("PAGE.DAT");

  EXPECT_THROW(SwitchPaging(screen, files, *c.texts), RunTimeFailure);

  EXPECT_EQ(screen.shown, FirstSeven(c));
  EXPECT_EQ(files.Content("PAGE.DAT"), "MAYBE\r\n");
}

TEST_P(PageSwitch, WritesUnderThePageLockAndStopsWhenItIsHeldElsewhere) {
  const SwitchCase& c = GetParam();
  testing::FakeScreen screen;
  testing::FakeFiles files;
  files.Put("PAGE.DAT", "MAYBE\r\n");
  EXPECT_EQ(SwitchPaging(screen, files, *c.texts), 0);
  // The write must be listed as made while the lock was held; the count of 0 then shows that the
  // lock was released by the time of return.
  EXPECT_EQ(files.locked_log, std::vector<std::string>{"replace PAGE.DAT"});
  EXPECT_EQ(files.locks_held, 0);

  testing::FakeScreen busy_screen;
  testing::FakeFiles busy;
  busy.Put("PAGE.DAT", "MAYBE\r\n");
  // A busy lock must stop the run before the write, so the screen and the old file end up as they
  // do for an unwritable PAGE.DAT.
  busy.lock_busy = true;
  EXPECT_THROW(SwitchPaging(busy_screen, busy, *c.texts), RunTimeFailure);
  EXPECT_EQ(busy_screen.shown, FirstSeven(c));
  EXPECT_EQ(busy.Content("PAGE.DAT"), "MAYBE\r\n");
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, PageSwitch, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brellix
