/*
 * Drives Door::Run and Door::SelectPort over fakes of the files, line, screen, beeper and pauser,
 * and checks what start-up reads, rewrites, sends and opens, and in what order. The tests fill a
 * DoorHarness with a call, adjust the fakes, run the door and then read the records the fakes
 * kept. Run is not expected to return: paging off ends in ProgramEnd, paging on stops in
 * ScriptExhausted at the first unscripted prompt, and a file or lock failure throws
 * RunTimeFailure. The fakes are therefore set up before the run, and the checks follow once the
 * exception is caught.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/program_end.h"
#include "testing/door_fixture.h"

namespace brellix::testing {
namespace {

using Line = FakeSerialLine;
using Sends = std::vector<std::string>;

TEST(StartUp, PagingOffSendsTheNoticeAndShowsNothing) {
  // One element per Send call: the comparison is send by send, so joining two of these lines into
  // one send would fail although the caller would see the same text.
  const Sends notice = {
      "I am sorry but the SysOp is UNAVAILABLE at this time for a page, please try\r\n",
      "again later. You may leave a COMMENT to the SysOp on the BBS, I am sure the\r\n",
      "SysOp will get back to you as soon as possible. \r\n",
      "\r\n",
      "Thank you for using the Brellix 2.00\r\n",
      "Now returning you to the BBS.\r\n",
  };
  // Only the exact word YES turns paging on, so "yes" and an empty state belong here beside NO.
  // Only the exact item GR gets the escape sequence after the form feed; "gr" is treated like NG.
  struct Case {
    const char* page_state;
    const char* graphics;
    Sends expected;
  } cases[] = {
      {"NO", "GR", {"\f", "\x1b[0;1m"}},  {"NO", "NG", {"\f"}}, {"NO", "gr", {"\f"}},
      {"yes", "GR", {"\f", "\x1b[0;1m"}}, {"", "NG", {"\f"}},
  };
  // Not const: the row's `expected` starts with just the sends that differ and is completed in
  // place with the common notice.
  for (Case& c : cases) {
    SCOPED_TRACE(std::string(c.page_state) + " " + c.graphics);
    DoorHarness h;
    h.PutCall(
        {.page_state = c.page_state, .port = "COM2:", .speed = "38400", .graphics = c.graphics});
    c.expected.insert(c.expected.end(), notice.begin(), notice.end());

    EXPECT_EQ(h.EndStatus([&] { h.door.Run(); }), 0);
    EXPECT_EQ(h.fake.line.ReceivedSends(), c.expected);
    EXPECT_EQ(h.fake.line.opens, std::vector<Line::OpenCall>({{2, 0, 8, 0, 38400, 0}}));
    EXPECT_EQ(h.fake.screen.shown, "");
    // An ASSERT, because the next line indexes the first pause and must not run on an empty list.
    ASSERT_EQ(h.fake.pauser.pauses.size(), 1u);
    EXPECT_GT(h.fake.pauser.pauses[0].count(), 0);
    // No "replace" entry: the paging-off path leaves PAGE.DAT alone.
    EXPECT_EQ(h.fake.files.log,
              Sends({"read page.dat", "read config.dat", "read nodes\\node1\\DOOR.SYS"}));
  }
}

TEST(StartUp, PagingOffInLocalModeSendsAndShowsNothing) {
  DoorHarness h;
  h.PutCall({.page_state = "NO", .port = "COM0:", .graphics = "GR"});
  EXPECT_EQ(h.EndStatus([&] { h.door.Run(); }), 0);
  // The door still makes its sends in local mode; none of them counts as received.
  EXPECT_EQ(h.fake.line.Received(), "");
  EXPECT_EQ(h.fake.line.state, Line::State::kLocal);
  EXPECT_EQ(h.fake.screen.shown, "");
  // The pause before the exit does not depend on the line, so it is taken in local mode too.
  EXPECT_EQ(h.fake.pauser.pauses.size(), 1u);
}

// The state is item 1 of the file, not its first line: leading spaces and enclosing quotes fall
// away and a comma ends it, so "YES,later" is YES, while "YES!" is another word and means off.
TEST(StartUp, PageStateChoosesThePath) {
  struct Case {
    const char* page_dat;
    bool paging_on;
  } cases[] = {
      {"YES\r\n", true}, {"YES", true},      {"  YES\r\n", true}, {"YES,later\r\nNO\r\n", true},
      {"NO\r\n", false}, {"yes\r\n", false}, {"YES!\r\n", false}, {"\"YES\"\r\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page_dat);
    DoorHarness h;
    h.PutCall({.graphics = "NG"});
    // After PutCall, which writes a PAGE.DAT of its own that this one has to replace.
    h.fake.files.Put("PAGE.DAT", c.page_dat);
    // Either ending is fine here, since the rows take both paths; a RunTimeFailure is not caught
    // and fails the test.
    try {
      h.door.Run();
    } catch (const ProgramEnd&) {
    } catch (const ScriptExhausted&) {
    }
    // Only the paging-on path rewrites PAGE.DAT, and it leaves exactly the state word there.
    EXPECT_EQ(h.fake.files.Content("PAGE.DAT"), c.paging_on ? "YES\r\n" : c.page_dat);
    EXPECT_EQ(h.fake.pauser.pauses.size(), c.paging_on ? 0u : 1u);
  }
}

TEST(StartUp, FileFailuresEndTheRunBeforeAnythingReachesTheCaller) {
  struct Case {
    const char* name;
    std::function<void(FakeFiles&)> spoil;
    // The name as the door spelled it in the failing step, which tells the steps apart: "page.dat"
    // is the read, "PAGE.DAT" the rewrite.
    std::string failing_file;
    std::optional<std::string> page_dat_after;  // nullopt: there is none
  } cases[] = {
      {"MissingPageDat", [](FakeFiles& f) { f.Remove("PAGE.DAT"); }, "page.dat", std::nullopt},
      {"EmptyPageDat", [](FakeFiles& f) { f.Put("PAGE.DAT", ""); }, "page.dat", ""},
      {"UnwritablePageDat", [](FakeFiles& f) { f.MakeUnwritable("PAGE.DAT"); }, "PAGE.DAT",
       "YES,old\r\n"},
      {"MissingConfig", [](FakeFiles& f) { f.Remove("config.dat"); }, "config.dat", "YES\r\n"},
      {"ShortConfig", [](FakeFiles& f) { f.Put("CONFIG.DAT", "a\r\nb\r\nc\r\n"); }, "config.dat",
       "YES\r\n"},
      {"MissingDropFile", [](FakeFiles& f) { f.Remove("nodes\\node1\\DOOR.SYS"); },
       "nodes\\node1\\DOOR.SYS", "YES\r\n"},
      {"ShortDropFile", [](FakeFiles& f) { f.Put("nodes\\node1\\DOOR.SYS", "COM1:\r\n2400\r\n"); },
       "nodes\\node1\\DOOR.SYS", "YES\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DoorHarness h;
    h.PutCall({.page_state = "YES"});
    // The extra item makes the rewrite visible: "YES,old" still there means the door failed before
    // writing, "YES" CR LF means it failed afterwards, as with a missing config.dat.
    h.fake.files.Put("PAGE.DAT", "YES,old\r\n");
    c.spoil(h.fake.files);
    try {
      h.door.Run();
      ADD_FAILURE() << "the door did not fail";
    } catch (const RunTimeFailure& failure) {
      EXPECT_EQ(failure.file, c.failing_file);
    }
    EXPECT_EQ(h.fake.line.opens.size(), 0u);
    EXPECT_EQ(h.fake.line.Received(), "");
    // Tests whether a value is present, not whether it is empty: the EmptyPageDat row holds "" and
    // so expects a file with nothing in it.
    if (c.page_dat_after) {
      EXPECT_EQ(h.fake.files.Content("PAGE.DAT"), *c.page_dat_after);
    } else {
      EXPECT_FALSE(h.fake.files.Has("PAGE.DAT"));
    }
  }
}

TEST(StartUp, PagingOnRewritesPageDatFirstAndReachesTheMenuWithTheLineClosed) {
  DoorHarness h;
  h.PutCall({.page_state = "YES", .graphics = "NG"});
  EXPECT_THROW(h.door.Run(), ScriptExhausted);  // waiting at the first prompt

  // PagingOn reads the drop file once; the second read comes after it has handed over to PageMenu.
  EXPECT_EQ(h.fake.files.log,
            Sends({"read page.dat", "replace PAGE.DAT", "read config.dat",
                   "read nodes\\node1\\DOOR.SYS", "read nodes\\node1\\DOOR.SYS"}));
  // Three line ends and the first cycle's form feed are sent before the line is opened.
  ASSERT_GE(h.fake.line.sends.size(), 5u);
  // Sends 0 to 2 are PagingOn's line ends and send 3 is the form feed; send 4, checked below, is
  // the first one after the open.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(h.fake.line.sends[i].bytes, i < 3 ? "\r\n" : "\f");
    EXPECT_FALSE(h.fake.line.sends[i].reached_caller);
  }
  EXPECT_TRUE(h.fake.line.sends[4].reached_caller);
  EXPECT_EQ(h.fake.line.opens, std::vector<Line::OpenCall>({{1, 0, 8, 0, 2400, 0}}));
  EXPECT_EQ(h.fake.screen.shown.substr(0, 4), "\n\n\n\n");  // three line ends, then the menu's
}

// Both items are matched as whole strings. A speed outside the table, such as "115200" or "02400",
// opens at 300; a port outside it, such as "COM1" without the colon, gives the all-zero open of
// local mode.
TEST(StartUp, SelectPortFollowsThePortAndSpeedTables) {
  struct Case {
    const char* port;
    const char* speed;
    Line::OpenCall open;
  } cases[] = {
      {"COM1:", "300", {1, 0, 8, 0, 300, 0}},     {"COM2:", "1200", {2, 0, 8, 0, 1200, 0}},
      {"COM3:", "2400", {3, 0, 8, 0, 2400, 0}},   {"COM4:", "4800", {4, 0, 8, 0, 4800, 0}},
      {"COM1:", "9600", {1, 0, 8, 0, 9600, 0}},   {"COM1:", "14400", {1, 0, 8, 0, 14400, 0}},
      {"COM1:", "16800", {1, 0, 8, 0, 16800, 0}}, {"COM1:", "19200", {1, 0, 8, 0, 19200, 0}},
      {"COM1:", "38400", {1, 0, 8, 0, 38400, 0}}, {"COM1:", "57600", {1, 0, 8, 0, 57600, 0}},
      {"COM1:", "115200", {1, 0, 8, 0, 300, 0}},  {"COM1:", "2400 BPS", {1, 0, 8, 0, 300, 0}},
      {"COM1:", "", {1, 0, 8, 0, 300, 0}},        {"COM1:", "02400", {1, 0, 8, 0, 300, 0}},
      {"COM0:", "2400", {0, 0, 0, 0, 0, 0}},      {"COM1", "2400", {0, 0, 0, 0, 0, 0}},
      {"com1:", "2400", {0, 0, 0, 0, 0, 0}},      {"COM9:", "2400", {0, 0, 0, 0, 0, 0}},
      {"", "2400", {0, 0, 0, 0, 0, 0}},           {"LOCAL", "2400", {0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.port) + " " + c.speed);
    DoorHarness h;
    h.LoadCall({.port = c.port, .speed = c.speed});
    // Called directly, without the file reads Run makes first, so LoadCall has to supply the call.
    h.door.SelectPort();
    EXPECT_EQ(h.fake.line.opens, std::vector<Line::OpenCall>({c.open}));
    EXPECT_EQ(h.fake.beeper.beeps, 0);
    EXPECT_EQ(h.fake.screen.shown, "");
  }
}

// These four names are refused with status 1, whereas an unknown name such as COM9: falls back to
// local mode.
TEST(StartUp, SelectPortRefusesComFiveToEight) {
  for (const char* port : {"COM5:", "COM6:", "COM7:", "COM8:"}) {
    SCOPED_TRACE(port);
    DoorHarness h;
    h.LoadCall({.port = port});
    EXPECT_EQ(h.EndStatus([&] { h.door.SelectPort(); }), 1);
    EXPECT_EQ(h.fake.beeper.beeps, 2);
    EXPECT_EQ(h.fake.screen.shown, "ERROR: THIS COM PORT IS NOT SUPPORTED!\n");
    EXPECT_TRUE(h.fake.line.opens.empty());
    EXPECT_TRUE(h.fake.line.sends.empty());
  }
}

// PagingOff selects the port before its first send, so the refusal ends the program with not even
// the form feed sent.
TEST(StartUp, UnsupportedPortOnThePagingOffPathReachesNobody) {
  DoorHarness h;
  h.PutCall({.page_state = "NO", .port = "COM6:"});
  EXPECT_EQ(h.EndStatus([&] { h.door.Run(); }), 1);
  EXPECT_EQ(h.fake.line.sends.size(), 0u);
  EXPECT_EQ(h.fake.screen.shown, "ERROR: THIS COM PORT IS NOT SUPPORTED!\n");
}

}  // namespace
}  // namespace brellix::testing

namespace brellix::testing {
namespace {

// The state is read and rewritten under the page lock, which goes before CONFIG.DAT is read: a
// switch on another node waits at most for that one step, never for a whole call.
TEST(StartUp, PageStateIsReadAndRewrittenUnderThePageLock) {
  struct Case {
    const char* page_state;
    // The file steps made while the lock was held; "read config.dat" is absent because the lock
    // has gone by then.
    Sends locked;
  } cases[] = {
      {"YES", {"read page.dat", "replace PAGE.DAT"}},
      {"NO", {"read page.dat"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page_state);
    DoorHarness h;
    h.PutCall({.page_state = c.page_state, .port = "COM0:"});
    try {
      h.door.Run();
    } catch (const ProgramEnd&) {
    } catch (const ScriptExhausted&) {
    }
    EXPECT_EQ(h.fake.files.locked_log, c.locked);
    EXPECT_EQ(h.fake.files.locks_held, 0);
  }
}

// A PAGE.DAT that already holds what the rewrite writes is left as it is, so it is read without
// the lock (which a switch on another node may hold meanwhile); any other state is read again
// and rewritten under the lock, and a lock the door was handed serves without a look.
TEST(StartUp, APageStateThatNeedsNoRewriteIsReadWithoutTheLock) {
  // The look compares the whole content: "YES" without CR LF does not match what the rewrite would
  // write, so that row takes the lock, reads again and rewrites.
  struct Case {
    const char* name;
    const char* page_dat;
    bool handed_lock;
    Sends log_to_config;  // every file step up to the read of CONFIG.DAT
    Sends locked;
  } cases[] = {
      {"YES CR LF", "YES\r\n", false, {"look PAGE.DAT", "read config.dat"}, {}},
      {"YES alone",
       "YES",
       false,
       {"look PAGE.DAT", "read page.dat", "replace PAGE.DAT", "read config.dat"},
       {"read page.dat", "replace PAGE.DAT"}},
      {"NO CR LF",
       "NO\r\n",
       false,
       {"look PAGE.DAT", "read page.dat", "read config.dat"},
       {"read page.dat"}},
      {"YES CR LF, a lock handed",
       "YES\r\n",
       true,
       {"read page.dat", "replace PAGE.DAT", "read config.dat"},
       {"read page.dat", "replace PAGE.DAT"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DoorHarness h;
    h.PutCall({.port = "COM0:"});
    h.fake.files.Put("PAGE.DAT", c.page_dat);
    // Lets the fake answer the look made without a lock; in the tests that leave this off, a YES
    // state is read and rewritten under the lock.
    h.fake.files.holds_without_lock = true;
    if (c.handed_lock) {
      // Taken before lock_busy is set, since after that the fake would refuse this request as
      // well.
      h.door.HoldLockForStart(h.fake.files.LockForUpdate("PAGE.DAT"));
      h.fake.files.lock_busy = true;  // no lock to be had but the one handed
    } else {
      // In the row that expects no locked steps, a request for the lock would throw
      // RunTimeFailure, which is not caught below, and so fail the test.
      h.fake.files.lock_busy = c.locked.empty();  // no lock to be had where none is wanted
    }
    try {
      h.door.Run();
    } catch (const ProgramEnd&) {
    } catch (const ScriptExhausted&) {
    }
    const Sends& log = h.fake.files.log;
    const auto config = std::find(log.begin(), log.end(), "read config.dat");
    // Must stop the test here: the next check steps one past `config`, which is not allowed at the
    // end of the log.
    ASSERT_NE(config, log.end());
    EXPECT_EQ(Sends(log.begin(), config + 1), c.log_to_config);
    EXPECT_EQ(h.fake.files.locked_log, c.locked);
    EXPECT_EQ(h.fake.files.locks_held, 0);
    EXPECT_EQ(h.fake.files.Content("PAGE.DAT"),
              std::string(c.page_dat).starts_with("YES") ? "YES\r\n" : c.page_dat);
  }
}

TEST(StartUp, APageLockHeldElsewhereEndsTheRunBeforeAnythingIsRead) {
  DoorHarness h;
  h.PutCall({.page_state = "YES"});
  h.fake.files.Put("PAGE.DAT", "YES,old\r\n");
  h.fake.files.lock_busy = true;
  try {
    h.door.Run();
    ADD_FAILURE() << "the door did not fail";
  } catch (const RunTimeFailure& failure) {
    // The name passed to LockForUpdate; a failed read would have given "page.dat".
    EXPECT_EQ(failure.file, "PAGE.DAT");
    EXPECT_EQ(failure.reason, "locked by another program for over a second");
  }
  EXPECT_TRUE(h.fake.files.log.empty());
  EXPECT_EQ(h.fake.files.Content("PAGE.DAT"), "YES,old\r\n");
  EXPECT_TRUE(h.fake.line.sends.empty());
  EXPECT_EQ(h.fake.screen.shown, "");
}

// A lock the door was handed (the console seat's, held since the node was taken) serves the page
// step in place of a new one, which could not be had here, and goes with that step.
TEST(StartUp, AHandedLockServesThePageStepAndGoesWithIt) {
  // Counts itself in the fake's own locks_held, so the fake logs the door's steps as locked ones.
  // It keeps a reference, so the harness must outlive it.
  struct Counted : FileLock {
    explicit Counted(int& held) : held_(held) { ++held_; }
    ~Counted() override { --held_; }
    int& held_;
  };
  for (const char* page_state : {"YES", "NO"}) {
    SCOPED_TRACE(page_state);
    DoorHarness h;
    h.PutCall({.page_state = page_state, .port = "COM0:"});
    // A request by the door for a lock of its own would fail, so finishing the page step proves
    // that the handed one was used.
    h.fake.files.lock_busy = true;
    h.door.HoldLockForStart(std::make_unique<Counted>(h.fake.files.locks_held));
    try {
      h.door.Run();
    } catch (const ProgramEnd&) {
    } catch (const ScriptExhausted&) {
    }
    const Sends locked = std::string(page_state) == "YES"
                             ? Sends{"read page.dat", "replace PAGE.DAT"}
                             : Sends{"read page.dat"};
    EXPECT_EQ(h.fake.files.locked_log, locked);
    // The door is still alive here, so zero means Run itself let the lock go, not the door's
    // destruction.
    EXPECT_EQ(h.fake.files.locks_held, 0);
  }
}
}  // namespace
}  // namespace brellix::testing
