// calldoor from its start to its first word to the caller: the paging-off path byte for byte,
// port selection, and every file a SysOp or a BBS can get wrong.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/built_programs.h"
#include "tests/door_directory.h"
#include "tests/door_run_fixture.h"
#include "tests/pseudo_random_bytes.h"
#include "tests/pty_harness.h"

namespace brellix::e2e {
namespace {

using DoorStart = DoorRun;

// One run with paging off: `port` and `graphics` go into DOOR.SYS, `page_state` into PAGE.DAT, and
// the caller's whole output must equal `caller_gets`, where an empty string means not a single
// byte.
struct OffCase {
  // Used by the table's name generator as the last part of the test's name, so it must be unique
  // within its table and hold only letters, digits and underscores.
  const char* name;
  const char* port;
  const char* graphics;
  const char* page_state;
  // Owns its text because the table builds it by concatenation; a pointer into that temporary
  // would dangle by the time the test runs.
  std::string caller_gets;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in its reports
// instead of the raw bytes of the struct.
void PrintTo(const OffCase& c, std::ostream* os) { *os << c.name; }

class PagingOff : public DoorStart, public ::testing::WithParamInterface<OffCase> {};

TEST_P(PagingOff, CallerGetsExactlyTheNoticeAndTheSysOpSeesNothing) {
  const OffCase& c = GetParam();
  LayOutDoor(h, c.page_state, Call{.port = c.port, .graphics = c.graphics});
  // Taken after the files are laid out and before the door starts, so the later comparison shows a
  // changed, added or deleted file alike.
  const auto files_before = Snapshot(h);

  ASSERT_TRUE(h.Start(kCalldoor));
  const ExitResult result = h.WaitExit();

  EXPECT_TRUE(result.ExitedWith(0)) << result.Describe();
  EXPECT_EQ(h.CallerOutput(), c.caller_gets) << Printable(h.CallerOutput());
  // The check uses the text with control sequences taken out, while a failure prints the raw
  // output so that those sequences can be seen.
  EXPECT_EQ(h.SysopText(), "") << Printable(h.SysopOutput());
  EXPECT_EQ(Snapshot(h), files_before);
  ExpectSettingsPutBack();
}

// The flags count only in their exact spelling: "GR" puts the colour sequence between the form
// feed and the notice, while "gr" gives the same bytes as "NG". A port of "COM1" or "com1:" is
// handled like "COM0:": status 0 and nothing sent. "yes" in PAGE.DAT gives the notice, just as
// "NO" does.
INSTANTIATE_TEST_SUITE_P(
    Ports, PagingOff,
    ::testing::Values(OffCase{"NoGraphics", "COM1:", "NG", "NO", "\f" + std::string(kNotice)},
                      OffCase{"Graphics", "COM1:", "GR", "NO",
                              "\f\x1b[0;1m" + std::string(kNotice)},
                      OffCase{"LowerCaseGraphicsFlagIsNotGraphics", "COM1:", "gr", "NO",
                              "\f" + std::string(kNotice)},
                      OffCase{"LowerCaseYesIsPagingOff", "COM1:", "GR", "yes",
                              "\f\x1b[0;1m" + std::string(kNotice)},
                      OffCase{"LocalModeSendsNothing", "COM0:", "GR", "NO", ""},
                      OffCase{"PortWithoutColonIsLocalMode", "COM1", "NG", "NO", ""},
                      OffCase{"LowerCasePortIsLocalMode", "com1:", "NG", "NO", ""}),
    [](const auto& info) { return std::string(info.param.name); });

struct UnsupportedCase {
  const char* name;
  const char* page_state;
  const char* screen;      // the SysOp's screen, control sequences taken out
  const char* page_after;  // PAGE.DAT afterwards
};

void PrintTo(const UnsupportedCase& c, std::ostream* os) { *os << c.name; }

class UnsupportedPort : public DoorStart, public ::testing::WithParamInterface<UnsupportedCase> {};

TEST_P(UnsupportedPort, ShowsTheErrorLineSendsNothingAndEndsWithStatusOne) {
  const UnsupportedCase& c = GetParam();
  // The speed is unusable too, yet the expected screen holds the port's error alone, so this also
  // pins that a bad speed neither replaces that line nor adds a second one.
  LayOutDoor(h, c.page_state, Call{.port = "COM6:", .speed = "not a speed"});

  ASSERT_TRUE(h.Start(kCalldoor));
  const ExitResult result = h.WaitExit();

  EXPECT_TRUE(result.ExitedWith(1)) << result.Describe();
  EXPECT_EQ(h.CallerOutput(), "") << Printable(h.CallerOutput());
  EXPECT_EQ(h.SysopText(), c.screen) << Printable(h.SysopOutput());
  // ReadFile returns an optional, so a PAGE.DAT that has vanished compares unequal and fails here
  // as well.
  EXPECT_EQ(h.ReadFile("PAGE.DAT"), c.page_after);
  ExpectSettingsPutBack();
}

INSTANTIATE_TEST_SUITE_P(
    Paths, UnsupportedPort,
    ::testing::Values(UnsupportedCase{"PagingOff", "NO", "ERROR: THIS COM PORT IS NOT SUPPORTED!\n",
                                      "NO\r\n"},
                      // Paging on: PAGE.DAT is rewritten and three empty lines come first.
                      UnsupportedCase{"PagingOn", "YES,and more",
                                      "\n\n\nERROR: THIS COM PORT IS NOT SUPPORTED!\n", "YES\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Deterministic bytes of every value, without CR, LF, comma, double quote, space or Ctrl-Z,
// starting with a control byte: one long item of junk.
std::string Junk(std::size_t size) {
  // The fixed seed gives the same bytes on each run, so a failure can be repeated. With line ends
  // and commas left out, nothing splits the junk into further items.
  std::string junk = PseudoRandomBytes(size, 12345, "\r\n,\" \x1a");
  // Needs `size` to be at least 1. The forced control byte also keeps the junk from starting with
  // YES by chance.
  junk[0] = '\x01';
  return junk;
}

struct BadFiles {
  const char* name;
  // A plain function pointer, so the lambdas in the table cannot capture anything and work only
  // through the Harness they are given.
  void (*set_up)(Harness&);
  // Must be written in upper case, because the test searches for it in the failure line after
  // Upper.
  const char* named;       // the file the failure line names (any letter case)
  const char* page_after;  // PAGE.DAT afterwards; nullptr: as before the run
};

void PrintTo(const BadFiles& c, std::ostream* os) { *os << c.name; }

class BadInput : public DoorStart, public ::testing::WithParamInterface<BadFiles> {};

// Starts from a sound directory with paging off and lets `set_up` spoil one thing, so the failure
// can be put down to that one file.
TEST_P(BadInput, FailsWithOneClearLineSendsNothingAndChangesNoFile) {
  const BadFiles& c = GetParam();
  LayOutDoor(h, "NO");
  c.set_up(h);
  // Taken after `set_up`, so the damage itself is part of what must still be there afterwards.
  auto files_expected = Snapshot(h);
  if (c.page_after != nullptr) files_expected["PAGE.DAT"] = c.page_after;

  ASSERT_TRUE(h.Start(kCalldoor));
  const std::string text = WaitForOneFailureLine();
  EXPECT_NE(Upper(text).find(c.named), std::string::npos) << text;
  EXPECT_EQ(Snapshot(h), files_expected);
  ExpectSettingsPutBack();
}

// Most cases expect PAGE.DAT untouched because paging is off. ReadOnlyPageDat says YES but keeps
// its bytes as well, since its mode of 0444 does not allow the rewrite.
INSTANTIATE_TEST_SUITE_P(
    Files, BadInput,
    ::testing::Values(
        BadFiles{"MissingPageDat", [](Harness& h) { h.Remove("PAGE.DAT"); }, "PAGE.DAT", nullptr},
        BadFiles{"EmptyPageDat", [](Harness& h) { h.WriteFile("PAGE.DAT", ""); }, "PAGE.DAT",
                 nullptr},
        BadFiles{"MissingConfigDat", [](Harness& h) { h.Remove("CONFIG.DAT"); }, "CONFIG.DAT",
                 nullptr},
        BadFiles{"ConfigDatOfThreeItems",
                 [](Harness& h) { h.WriteFile("CONFIG.DAT", "BRELLIX\r\nDOOR.SYS\r\nUNUSED\r\n"); },
                 "CONFIG.DAT", nullptr},
        BadFiles{"ConfigDatOfBinaryJunk", [](Harness& h) { h.WriteFile("CONFIG.DAT", Junk(5000)); },
                 "CONFIG.DAT", nullptr},
        BadFiles{"MissingDropFile", [](Harness& h) { h.Remove("DOOR.SYS"); }, "DOOR.SYS", nullptr},
        // Twenty lines, the comma on line 11 making them 21 items: one short.
        BadFiles{"DropFileOfTwentyOneItems",
                 [](Harness& h) {
                   std::string door = DoorSys({});
                   std::size_t end = 0;
                   for (int i = 0; i < 20; ++i) end = door.find("\r\n", end) + 2;
                   h.WriteFile("DOOR.SYS", door.substr(0, end));
                 },
                 "DOOR.SYS", nullptr},
        BadFiles{"DropFilePathNamesAFolder",
                 [](Harness& h) {
                   // The file has to go first, as a folder cannot be made under a name already in
                   // use.
                   h.Remove("DOOR.SYS");
                   h.MakeDir("DOOR.SYS");
                 },
                 "DOOR.SYS", nullptr},
        BadFiles{"DropFileWithAOneMegabyteLine",
                 [](Harness& h) {
                   std::string door = DoorSys({});
                   door.insert(door.find("\r\n") + 2, std::string(1 << 20, 'x'));
                   h.WriteFile("DOOR.SYS", door);
                 },
                 "DOOR.SYS", nullptr},
        BadFiles{"PageDatOfOneMegabyteLine",
                 [](Harness& h) { h.WriteFile("PAGE.DAT", std::string(1 << 20, 'Y')); }, "PAGE.DAT",
                 nullptr},
        BadFiles{"ReadOnlyPageDat", [](Harness& h) { h.WriteFile("PAGE.DAT", "YES\r\n", 0444); },
                 "PAGE.DAT", nullptr},
        // Paging on rewrites PAGE.DAT before it reads the others.
        BadFiles{"PagingOnMissingConfigDat",
                 [](Harness& h) {
                   // The leading space does not stop YES from turning paging on. The rewrite drops
                   // that space, the text after the comma and the second line, leaving "YES" and
                   // its line end.
                   h.WriteFile("PAGE.DAT", " YES,and more\r\nlines\r\n");
                   h.Remove("CONFIG.DAT");
                 },
                 "CONFIG.DAT", "YES\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

struct GoodButOdd {
  const char* name;
  void (*set_up)(Harness&);
};

void PrintTo(const GoodButOdd& c, std::ostream* os) { *os << c.name; }

class OddButReadable : public DoorStart, public ::testing::WithParamInterface<GoodButOdd> {};

// The counterpart of BadInput: the files are unusual but usable, so the door must end with status
// 0. The default call has "NG", hence a form feed and the notice without a colour sequence.
TEST_P(OddButReadable, StillTellsTheCallerTheSysOpIsUnavailable) {
  LayOutDoor(h, "NO");
  GetParam().set_up(h);
  const auto files_before = Snapshot(h);

  ASSERT_TRUE(h.Start(kCalldoor));
  const ExitResult result = h.WaitExit();

  EXPECT_TRUE(result.ExitedWith(0)) << result.Describe();
  EXPECT_EQ(h.CallerOutput(), "\f" + std::string(kNotice)) << Printable(h.CallerOutput());
  EXPECT_EQ(Snapshot(h), files_before);
  ExpectSettingsPutBack();
}

INSTANTIATE_TEST_SUITE_P(
    Files, OddButReadable,
    ::testing::Values(GoodButOdd{"PageDatOfBinaryJunk",
                                 [](Harness& h) { h.WriteFile("PAGE.DAT", Junk(3000)); }},
                      // Only the first 22 items are read: a huge tail is never looked at.
                      GoodButOdd{"DropFileWithAHugeTail",
                                 [](Harness& h) {
                                   h.WriteFile("DOOR.SYS",
                                               DoorSys({}) + std::string(1 << 20, 'x') + "\r\n");
                                 }},
                      GoodButOdd{"LowerCaseFileNames",
                                 [](Harness& h) {
                                   // On a case-sensitive file system both spellings could exist
                                   // side by side, and the door might then open the upper-case
                                   // file without the test showing anything.
                                   h.Remove("PAGE.DAT");
                                   h.Remove("CONFIG.DAT");
                                   h.WriteFile("page.dat", "NO\r\n");
                                   h.WriteFile("Config.Dat", kConfigDat);
                                 }},
                      GoodButOdd{"LineFeedOnlyDropFile",
                                 [](Harness& h) {
                                   std::string door = DoorSys({});
                                   std::string lf;
                                   for (char ch : door) {
                                     // Dropping each CR leaves LF as the only line end in
                                     // DOOR.SYS; PAGE.DAT and CONFIG.DAT keep their CR LF.
                                     if (ch != '\r') lf += ch;
                                   }
                                   h.WriteFile("DOOR.SYS", lf);
                                 }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brellix::e2e
