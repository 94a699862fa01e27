/*
 * Drives the door's menu against a fake line, screen, file store, runner and beeper, and compares
 * what the caller received with what the SysOp saw, in places byte for byte. Each menu test loads
 * a call into a DoorHarness, scripts input events where it needs them, and runs one menu method or
 * the whole PageMenu loop. PageMenu does not return, so its tests end with ScriptExhausted when
 * the input runs out, with the program's end, or with a failure. Helpers cut the received text at
 * the prompt line, which separates the first menu from the response to the answer.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/menu_words.h"
#include "platform/program_end.h"
#include "testing/door_fixture.h"

namespace brellix::testing {
namespace {

const std::string kPromptLine = "Please enter selection from 1 to 6 then press (ENTER)\r\n";

// What the caller received after the first prompt line.
std::string AfterFirstPrompt(const std::string& received) {
  // Skips only the first prompt, so calling it on its own result gives the text after the second
  // one.
  const auto at = received.find(kPromptLine);
  return at == std::string::npos ? "(no prompt)" : received.substr(at + kPromptLine.size());
}

// `text` cut to the length of `expected`, so a mismatch shows both in full.
std::string Head(const std::string& text, const std::string& expected) {
  // When text is the shorter one, substr gives all of it, and the comparison fails without
  // throwing.
  return text.substr(0, expected.size());
}

TEST(PageMenu, PlainMenuByteForByte) {
  DoorHarness h;
  h.LoadCall({.port = "COM3:", .speed = "9600"});
  h.door.PlainMenu();

  // The fields follow SerialOpen: port 3 from "COM3:", IRQ 0, 8 data bits, parity 0, speed 9600,
  // flow 0.
  EXPECT_EQ(h.fake.line.opens, std::vector<FakeSerialLine::OpenCall>({{3, 0, 8, 0, 9600, 0}}));
  EXPECT_EQ(h.fake.line.Received(),
            "\r\n\f\r\n"
            "Brellix Version 2.00 - written by Dana Whitfield\r\n"
            "Copyright (C) 1994 Quillfeather Software.  All rights reserved.\r\n"
            "Support BBS: The Lantern Room  (555) 555-0142\r\n"
            "Test site: Harbor Lights BBS  (555) 555-0187 / (555) 555-0188\r\n"
            "\r\n"
            "                           MAIN MENU               \r\n"
            "\r\n"
            "  1 = William Tell Overture\r\n"
            "  2 = Beep the SysOp\r\n"
            "  3 = Battle Hymn\r\n"
            "  4 = Warning type of music\r\n"
            "  5 = Popeye Theme Song\r\n"
            "  6 = Forget it and go back to the BBS\r\n"
            "\r\n");
  // The SysOp's screen has two blank lines between banner and heading where the caller gets one,
  // and it gets no form feed.
  EXPECT_EQ(h.fake.screen.shown,
            "\n"
            "Brellix Version 2.00 - written by Dana Whitfield\n"
            "Copyright (C) 1994 Quillfeather Software.  All rights reserved.\n"
            "Support BBS: The Lantern Room  (555) 555-0142\n"
            "Test site: Harbor Lights BBS  (555) 555-0187 / (555) 555-0188\n"
            "\n"
            "\n"
            "                           MAIN MENU               \n"
            "\n"
            "  1 = William Tell Overture\n"
            "  2 = Beep the SysOp\n"
            "  3 = Battle Hymn\n"
            "  4 = Warning type of music\n"
            "  5 = Popeye Theme Song\n"
            "  6 = Forget it and go back to the BBS\n"
            "\n");
}

TEST(PageMenu, AnsiMenuByteForByte) {
  DoorHarness h;
  h.LoadCall({.port = "COM1:", .speed = "57600"});
  h.door.AnsiMenu();

  EXPECT_EQ(h.fake.line.opens, std::vector<FakeSerialLine::OpenCall>({{1, 0, 8, 0, 57600, 0}}));
  EXPECT_EQ(h.fake.line.Received(),
            "\f"
            "\x1b[0;1mA \x1b[31mN \x1b[34mS \x1b[33mI \x1b[34mDETECTED\r\n"
            "\x1b[33m\x1b[0;1m\r\n"
            "\x1b[33m"
            "Brellix Version 2.00 - written by Dana Whitfield\r\n"
            "Copyright (C) 1994 Quillfeather Software.  All rights reserved.\r\n"
            "Support BBS: The Lantern Room  (555) 555-0142\r\n"
            "Test site: Harbor Lights BBS  (555) 555-0187 / (555) 555-0188\r\n"
            "\r\x1b[34m\r\n"
            "\x1b[31m                           MAIN MENU               \r\n"
            "\r\n"
            "\x1b[32m  1 = \x1b[36mWilliam Tell Overture\r\n"
            "\x1b[32m  2 = \x1b[35mBeep the SysOp\r\n"
            "\x1b[32m  3 = \x1b[34mBattle Hymn\r\n"
            "\x1b[32m  4 = \x1b[36mWarning type of music\r\n"
            "\x1b[32m  5 = \x1b[33mPopeye Theme Song\r\n"
            "\x1b[32m  6 = \x1b[34mForget it and go back to the BBS\r\n"
            "\x1b[15m\r\n");
  // {cN} marks a SetColor call with N. An empty PrintLine follows {c14}, {c9} and {c15}, so each
  // of them stands alone on its line.
  EXPECT_EQ(h.fake.screen.shown,
            "{c14}\n"
            "Brellix Version 2.00 - written by Dana Whitfield\n"
            "Copyright (C) 1994 Quillfeather Software.  All rights reserved.\n"
            "Support BBS: The Lantern Room  (555) 555-0142\n"
            "Test site: Harbor Lights BBS  (555) 555-0187 / (555) 555-0188\n"
            "\n"
            "{c9}\n"
            "{c12}                           MAIN MENU               \n"
            "\n"
            "{c2}  1 = {c11}William Tell Overture\n"
            "{c2}  2 = {c13}Beep the SysOp\n"
            "{c2}  3 = {c10}Battle Hymn\n"
            "{c2}  4 = {c3}Warning type of music\n"
            "{c2}  5 = {c14}Popeye Theme Song\n"
            "{c2}  6 = {c1}Forget it and go back to the BBS\n"
            "{c15}\n");
}

TEST(PageMenu, MenuPromptShowsTheCallerAndReadsTheAnswer) {
  DoorHarness h;
  h.LoadCall({.name = "MARY \"Q\" JONES", .location = "Dover, DE"});
  // MenuPrompt does not select the port itself, so the line is opened by hand.
  h.fake.line.SerialOpen(1, 0, 8, 0, 2400, 0);
  // The digit comes from the caller and Enter from the local keyboard: both feed the same answer.
  h.fake.input_wait.Script({Caller("4"), Key("\r")});
  h.door.MenuPrompt();

  EXPECT_EQ(h.door.Selection, "4");
  // The 4 is the echo; the line end and form feed are MenuPrompt's own sends after ReadLine.
  EXPECT_EQ(h.fake.line.Received(), kPromptLine + "4\r\n\f");
  // The location is shown only up to its comma, so "Dover, DE" appears as Dover, while the quotes
  // in the name stay.
  EXPECT_EQ(h.fake.screen.shown,
            "\n"
            "CALLER: MARY \"Q\" JONES                       FROM: Dover\n"
            "SYSOP: PRESS 'A' AND (ENTER) TO ENTER CHAT MODE!\n"
            "4\n");
}

TEST(PageMenu, DispatchActsOnTheAnswer) {
  struct Case {
    const char* name;
    // Each event is one chunk of input. "1\r" in a single event therefore becomes a two-character
    // answer that matches no entry, and a second Enter is needed to end it.
    std::vector<InputEvent> answer;
    std::string caller_then_gets;  // after the prompt: the echo, the action, the next menu's start
    std::vector<std::string> programs;
    int beeps;
  } cases[] = {
      {"Tune1",
       {Key("1"), Key("\r")},
       "1\r\n\fPlease wait.... I am now playing William Tell Overture....\f\r\n\f\r\nBrellix",
       {"SONGA.EXE"},
       0},
      {"Beep",
       {Caller("2"), Caller("\r")},
       "2\r\n\fPlease wait.... I am now beeping the SysOp....\f\r\n\f\r\nBrellix",
       {},
       18},
      {"Tune3",
       {Caller("3"), Key("\r")},
       "3\r\n\fPlease wait.... I am now playing a Battle song for the SysOp....\f\r\n\f\r\nBrellix",
       {"SONGB.EXE"},
       0},
      {"Tune4",
       {Key("4"), Caller("\r")},
       "4\r\n\fPlease wait.... I am now WARNING the SysOp....\f\r\n\f\r\nBrellix",
       {"SONGC.EXE"},
       0},
      {"Tune5",
       {Key("5"), Key("\r")},
       "5\r\n\fPlease wait.... I am now playing Popeye's theme song for the SysOp....\f\r\n\f\r\n"
       "Brellix",
       {"SONGD.EXE"},
       0},
      {"Empty", {Key("\r")}, "\r\n\fHay, thats not on the Menu!!!!\r\n\f\r\n\f\r\nBrellix", {}, 0},
      {"NotOnTheMenu", {Key("7"), Key("\r")}, "7\r\n\f\f\x1b[0;1mA ", {}, 0},
      {"TwoDigits", {Caller("11"), Key("\r")}, "11\r\n\f\f\x1b[0;1mA ", {}, 0},
      {"LeadingSpace", {Key(" "), Key("1"), Key("\r")}, " 1\r\n\f\f\x1b[0;1mA ", {}, 0},
      {"TrailingSpace", {Key("1"), Key(" "), Key("\r")}, "1 \r\n\f\f\x1b[0;1mA ", {}, 0},
      {"DigitAndCrInOneChunk", {Caller("1\r"), Caller("\r")}, "1\r\r\n\f\f\x1b[0;1mA ", {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DoorHarness h;
    h.LoadCall({.graphics = "NG"});
    h.fake.input_wait.Script(c.answer);
    std::string received_at_action;
    h.fake.runner.on_run = [&](const std::string&) { received_at_action = h.fake.line.Received(); };
    h.fake.beeper.on_beep = [&] {
      // Only the first of the 18 beeps takes the snapshot, as later ones find it filled.
      if (received_at_action.empty()) received_at_action = h.fake.line.Received();
    };

    EXPECT_THROW(h.door.PageMenu(), ScriptExhausted);  // at the next prompt

    const std::string after = AfterFirstPrompt(h.fake.line.Received());
    // After an answer off the menu two form feeds meet: the one that ends MenuPrompt and the one
    // that starts AnsiMenu. An empty answer instead goes to the loop head, whose form feed comes
    // before the plain menu's own \r\n\f\r\n.
    EXPECT_EQ(Head(after, c.caller_then_gets), c.caller_then_gets);
    EXPECT_EQ(h.fake.runner.started, c.programs);
    EXPECT_EQ(h.fake.beeper.beeps, c.beeps);
    if (!c.programs.empty() || c.beeps != 0) {
      // When the tune or the beeps begin, the caller has the echo and the whole notice.
      const std::string up_to_notice =
          c.caller_then_gets.substr(0, c.caller_then_gets.find("\f\r\n"));
      // up_to_notice is cut at the first \f\r\n, which is the loop head's form feed and the plain
      // menu's first line end. The form feed before the notice is followed by a P, so it does not
      // match.
      EXPECT_EQ(AfterFirstPrompt(received_at_action), up_to_notice);
    }
    EXPECT_EQ(h.fake.line.opens.size(), 2u) << "the port is selected at every cycle";
    EXPECT_EQ(h.fake.line.closes, 0);
  }
}

TEST(PageMenu, AnswerOffTheMenuShowsTheAnsiMenuOnceThenThePlainOneAgain) {
  DoorHarness h;
  h.LoadCall({.graphics = "NG"});
  h.fake.input_wait.Script({Key("9"), Key("\r"), Key("2"), Key("\r")});
  EXPECT_THROW(h.door.PageMenu(), ScriptExhausted);

  // Two cuts leave what follows the prompt where 2 was typed, after the ANSI menu that answer 9
  // brought.
  const std::string second = AfterFirstPrompt(AfterFirstPrompt(h.fake.line.Received()));
  const std::string beep_then_plain_menu =
      "2\r\n\fPlease wait.... I am now beeping the SysOp....\f\r\n\f\r\n";
  EXPECT_EQ(Head(second, beep_then_plain_menu), beep_then_plain_menu);
  // The ANSI menu went straight to the prompt, without the loop head's form feed.
  EXPECT_NE(h.fake.line.Received().find("\x1b[15m\r\n" + kPromptLine), std::string::npos);
}

TEST(PageMenu, AnsiCallerGetsTwoFormFeedsBeforeEveryMenuAfterTheFirst) {
  DoorHarness h;
  h.LoadCall({.graphics = "GR"});
  h.fake.input_wait.Script({Key("1"), Key("\r")});
  EXPECT_THROW(h.door.PageMenu(), ScriptExhausted);
  // One form feed only: PageMenu sends its own before SelectPort has opened the line, so the first
  // one the caller gets is AnsiMenu's.
  const std::string first_menu = "\f\x1b[0;1mA \x1b[31mN";
  EXPECT_EQ(Head(h.fake.line.Received(), first_menu), first_menu);
  const std::string next_menu =
      "1\r\n\fPlease wait.... I am now playing William Tell Overture....\f\f\x1b[0;1mA ";
  EXPECT_EQ(Head(AfterFirstPrompt(h.fake.line.Received()), next_menu), next_menu);
}

TEST(PageMenu, AnswerSixSaysGoodbyeClosesTheLineAndEnds) {
  for (const char* graphics : {"NG", "GR"}) {
    DoorHarness h;
    h.LoadCall({.graphics = graphics});
    h.fake.input_wait.Script({Caller("6"), Caller("\r")});
    EXPECT_EQ(h.EndStatus([&] { h.door.PageMenu(); }), 0);
    // The whole rest is compared, so nothing may follow the farewell, neither a menu nor a form
    // feed.
    EXPECT_EQ(AfterFirstPrompt(h.fake.line.Received()),
              "6\r\n\fThanks for using Brellix Version 2.00\r\nReturning to the BBS\r\n");
    EXPECT_EQ(h.fake.line.closes, 1);
    EXPECT_EQ(h.fake.line.state, FakeSerialLine::State::kClosed);
    // The last four characters are the ! that ends the CHAT MODE line, and the echoed 6, so the
    // farewell goes to the caller alone.
    const std::string& shown = h.fake.screen.shown;
    EXPECT_EQ(shown.substr(shown.size() - 4), "!\n6\n") << "nothing shown after the answer";
  }
}

TEST(PageMenu, CallerItemsAreReadAfreshAtEveryPromptButTheDropItemsAreNot) {
  DoorHarness h;
  h.LoadCall({.graphics = "NG"});
  // The drop file changes while the tune runs, between the first prompt and the second, with a new
  // name, location and graphics item.
  h.fake.runner.on_run = [&](const std::string&) {
    h.fake.files.Put("nodes\\node1\\DOOR.SYS",
                     DoorSys({.graphics = "GR", .name = "ANN LEE", .location = "Salem, OR"}));
  };
  h.fake.input_wait.Script({Key("5"), Key("\r")});
  EXPECT_THROW(h.door.PageMenu(), ScriptExhausted);

  const std::string& shown = h.fake.screen.shown;
  EXPECT_NE(shown.find("CALLER: JOHN SMITH "), std::string::npos);
  EXPECT_NE(shown.find("CALLER: ANN LEE                       FROM: Salem\n"), std::string::npos);
  // The file now says GR, but the choice of menu keeps to the item loaded at the start.
  EXPECT_EQ(h.door.GraphicsItem(), "NG");
  EXPECT_EQ(h.fake.line.Received().find("DETECTED"), std::string::npos) << "still the plain menu";
}

TEST(PageMenu, DropFileGoneAtAPromptEndsTheRunNamingIt) {
  DoorHarness h;
  h.LoadCall({.graphics = "NG"});
  // The first prompt has read the file by now; the one after the tune finds it missing.
  h.fake.runner.on_run = [&](const std::string&) { h.fake.files.Remove("nodes\\node1\\DOOR.SYS"); };
  h.fake.input_wait.Script({Key("1"), Key("\r")});
  // Caught by hand rather than with EXPECT_THROW, because the file named in the failure is checked
  // too.
  try {
    h.door.PageMenu();
    ADD_FAILURE() << "the door did not fail";
  } catch (const RunTimeFailure& failure) {
    EXPECT_EQ(failure.file, "nodes\\node1\\DOOR.SYS");
  }
}

TEST(PageMenu, AnswerAEntersChatWhoeverTypesIt) {
  for (const InputEvent& a : {Key("a"), Caller("A"), Caller("a")}) {
    DoorHarness h;
    h.LoadCall({.graphics = "NG"});
    h.fake.input_wait.Script({a, Key("\r")});
    EXPECT_THROW(h.door.PageMenu(), ScriptExhausted);  // typing in chat
    // The echo is a capital A even when a small one was typed, and the chat's cleared screen
    // follows at once.
    EXPECT_NE(h.fake.screen.shown.find("A\n{clear}{c15}SYSOP: TO EXIT CHAT MODE"),
              std::string::npos);
  }
}

}  // namespace
TEST(MenuWords, EachAnswerIsTheMenusOwnTextAndNothingElseIsAny) {
  EXPECT_EQ(MenuWords("1"), "William Tell Overture");
  EXPECT_EQ(MenuWords("2"), "Beep the SysOp");
  EXPECT_EQ(MenuWords("4"), "Warning type of music");
  EXPECT_EQ(MenuWords("6"), "Forget it and go back to the BBS");
  // A opens the chat but has no entry in the menu table, and the last two show that the whole
  // answer must match.
  for (const char* other : {"", "A", "7", "4 ", "04"}) EXPECT_EQ(MenuWords(other), "") << other;
}

}  // namespace brellix::testing
