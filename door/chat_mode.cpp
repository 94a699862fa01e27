/*
 * Holds the SysOp's chat with the caller, from the greeting to the end of the program. The
 * greeting goes to the local screen and, through Send, to the caller; then LineInput fills
 * ChatLine again and again from either party until it reads EXIT. An observer, if set, is told of
 * the start, of each line and of the end.
 */
#include <string_view>

#include "door/door.h"
#include "platform/program_end.h"

namespace brellix {
namespace {

constexpr int kBrightWhite = 15;
// Compared with the whole upper-cased line: exit ends the chat, "EXIT " with a trailing space does
// not.
constexpr std::string_view kEndWord = "EXIT";

}  // namespace

void Door::ChatMode() {
  if (observer_ != nullptr) observer_->InChat(Caller());
  Screen& screen = platform_.screen;
  screen.Clear();
  screen.SetColor(kBrightWhite);
  screen.PrintLine(
      "SYSOP: TO EXIT CHAT MODE TYPE IN (EXIT) ON A LINE BY ITSELF THEN PRESS (ENTER)");
  screen.PrintLine("The SysOp has brought you into chat!!");
  screen.PrintLine("May I help you?");
  Send("\f");
  if (GraphicsItem() == "GR") Send("\x1b[0;1m");
  Send("The SysOp has brought you into chat!!\r\n");
  Send("\r\n");
  Send("May I help you?\r\n");

  // The first line starts with the input cleared whatever the rules say, so keys typed before the
  // chat do not get into it.
  bool first_line = true;
  do {
    screen.PrintLine("");
    Send("\r\n");
    // The SysOp's own screen keeps what was typed; only the caller sees an erase.
    LineInput(ChatLine, EraseEcho::kCallerOnly, first_line || !rules_.chat_keeps_typeahead);
    first_line = false;
    // Comes before the loop's test, so the observer gets the EXIT line too.
    if (observer_ != nullptr) observer_->ChatTyped(Caller(), ChatLine);
  } while (ChatLine != kEndWord);

  Send("\r\nSYSOP HAS ENDED CHAT, NOW RETURNING YOU TO THE BBS\r\n");
  screen.PrintLine("");
  screen.PrintLine("SYSOP HAS ENDED CHAT, NOW RETURNING YOU TO THE BBS...");
  Send("Thanks for using BRELLIX VERSION 2.00\r\n");
  Send("Returning you to the BBS...........\r\n");
  screen.PrintLine("Thanks for using the BRELLIX VERSION 2.00");
  screen.PrintLine("Returning you to the BBS...........");
  // The line stays open during the hold so the caller can read the farewell. EndProgram does not
  // return, so the close has to come before it.
  if (observer_ != nullptr) observer_->Leaving(Caller(), CallEnd::kChatExit);
  HoldLastWords(rules_.farewell_hold);
  line_.SerialClose();
  EndProgram(0);
}

}  // namespace brellix
