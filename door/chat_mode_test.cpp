/*
 * Drives Door::ChatMode with scripted keys from both parties over a fake line and a fake screen.
 * One test follows a long chat byte by byte on both sides; the other runs short chats that differ
 * in port, graphics item and typist. ChatMode ends the program instead of returning, so both call
 * it through EndStatus and look at the fakes afterwards.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/door_fixture.h"

namespace brellix::testing {
namespace {

TEST(ChatMode, RelaysLinesUntilOneReadsExit) {
  DoorHarness h;
  h.LoadCall({.graphics = "GR"});
  h.fake.line.SerialOpen(1, 0, 8, 0, 2400, 0);
  // Seven lines, of which only the last may end the chat. A CR ends a line only as an event of its
  // own: the chunk "EXIT\r" stays in the line as five bytes, so that line is not EXIT and needs
  // the CR after it.
  h.fake.input_wait.Script({
      Key("h"),         Caller("i"),  Key("\r"),                                  // HI
      Caller("exit "),  Key("\r"),                                                // trailing space
      Key(" "),         Key("e"),     Key("x"),  Key("i"), Key("t"),  Key("\r"),  // leading space
      Caller("EXITS"),  Caller("\r"),                                             // more letters
      Caller("EXIT\r"), Caller("\r"),  // CR inside the chunk
      Key("\r"),                       // empty line
      Key("E"),         Key("X"),     Key("I"),  Key("X"), Key("\b"), Key("T"),  Key("\r"),
  });

  EXPECT_EQ(h.EndStatus([&] { h.door.ChatMode(); }), 0);

  // The erased X is gone from the line itself, whatever either side was shown.
  EXPECT_EQ(h.door.ChatLine, "EXIT");
  EXPECT_EQ(h.fake.line.Received(),
            "\f\x1b[0;1m"
            "The SysOp has brought you into chat!!\r\n"
            "\r\n"
            "May I help you?\r\n"
            "\r\nHI"
            "\r\nEXIT "
            "\r\n EXIT"
            "\r\nEXITS"
            "\r\nEXIT\r"
            "\r\n"
            "\r\nEXIX\b \bT"
            "\r\nSYSOP HAS ENDED CHAT, NOW RETURNING YOU TO THE BBS\r\n"
            "Thanks for using BRELLIX VERSION 2.00\r\n"
            "Returning you to the BBS...........\r\n");
  // The same chat as the SysOp sees it. The erase is not shown here, so the last line reads EXIXT,
  // while the caller was sent backspace, space, backspace before the T.
  EXPECT_EQ(h.fake.screen.shown,
            "{clear}{c15}"
            "SYSOP: TO EXIT CHAT MODE TYPE IN (EXIT) ON A LINE BY ITSELF THEN PRESS (ENTER)\n"
            "The SysOp has brought you into chat!!\n"
            "May I help you?\n"
            "\nHI"
            "\nEXIT "
            "\n EXIT"
            "\nEXITS"
            "\nEXIT\r"
            "\n"
            "\nEXIXT"
            "\nSYSOP HAS ENDED CHAT, NOW RETURNING YOU TO THE BBS...\n"
            "Thanks for using the BRELLIX VERSION 2.00\n"
            "Returning you to the BBS...........\n");
  // chat_keeps_typeahead is false by default, so each of the seven lines clears the input, not
  // just the first.
  EXPECT_EQ(h.fake.line.clears, 7) << "the receive buffer is emptied at the start of every line";
  EXPECT_EQ(h.fake.line.closes, 1);
  EXPECT_EQ(h.fake.line.state, FakeSerialLine::State::kClosed);
}

TEST(ChatMode, EitherPartyEndsItAndOnlyAnsiCallersGetAColour) {
  // The greeting is what the caller's bytes must begin with. In LocalMode the caller's EXIT must
  // not count: taken into the line, it would make EXITEXIT with the SysOp's keys, and the chat
  // would not end.
  struct Case {
    const char* name;
    std::string port;
    std::string graphics;
    std::vector<InputEvent> typed;
    std::string greeting;
  } cases[] = {
      {"CallerInLowerCase",
       "COM2:",
       "NG",
       {Caller("e"), Caller("xit"), Caller("\r")},
       "\fThe SysOp has brought you into chat!!\r\n"},
      {"SysOpWithGraphics",
       "COM2:",
       "GR",
       {Key("e"), Key("X"), Key("i"), Key("T"), Key("\r")},
       "\f\x1b[0;1mThe SysOp has brought you into chat!!\r\n"},
      {"LowerCaseGrIsNoGraphics",
       "COM2:",
       "gr",
       {Caller("EXIT"), Key("\r")},
       "\fThe SysOp has brought you into chat!!\r\n"},
      {"LocalMode",
       "COM0:",
       "GR",
       {Caller("EXIT"), Key("E"), Key("X"), Key("I"), Key("T"), Key("\r")},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DoorHarness h;
    h.LoadCall({.port = c.port, .graphics = c.graphics});
    // Works from the port item, so the call has to be loaded first.
    h.door.SelectPort();
    h.fake.input_wait.Script(c.typed);
    EXPECT_EQ(h.EndStatus([&] { h.door.ChatMode(); }), 0);
    const std::string received = h.fake.line.Received();
    EXPECT_EQ(received.substr(0, c.greeting.size()), c.greeting);
    // Without the exact item GR no escape byte may reach the caller anywhere in the call, not just
    // in the greeting.
    if (c.graphics != "GR") {
      EXPECT_EQ(received.find('\x1b'), std::string::npos);
    }
    // Nothing left over means that the chat ended at the last CR of the script and no sooner.
    EXPECT_TRUE(h.fake.input_wait.script.empty());
  }
}

}  // namespace
}  // namespace brellix::testing
