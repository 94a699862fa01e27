/*
 * Runs the caller's menu: shows it, reads an answer and acts on it, over and over until the
 * program ends. PageMenu draws the plain or the ANSI menu, MenuPrompt leaves the answer in
 * Selection, and Dispatch acts on it and says which menu comes next. One table supplies the menu
 * lines, the notices and the programs, so what is shown and what is done come from the same
 * entries. Dispatch also remembers the last page in paged_with_, which decides whether a leaving
 * caller is offered a note.
 */
#include <string>
#include <string_view>

#include "door/banner.h"
#include "door/door.h"
#include "door/item_files.h"
#include "door/menu_words.h"
#include "platform/program_end.h"
#include "platform/screen.h"

namespace brellix {
namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kFormFeed = "\f";
constexpr std::string_view kHeading = "                           MAIN MENU               ";
constexpr std::string_view kPrompt = "Please enter selection from 1 to 6 then press (ENTER)";

// plain_line must equal number_part followed by item_text: the plain menu prints the first, the
// ANSI menu the other two in separate colours. caller_colour is the parameter of an escape
// sequence, local_colour a number for SetColor.
struct MenuEntry {
  std::string_view answer;
  std::string_view plain_line;
  std::string_view number_part;
  std::string_view item_text;
  std::string_view caller_colour;
  int local_colour;
  std::string_view notice;
  std::string_view program;  // empty: the entry does not start a tune
};

constexpr MenuEntry kMenu[] = {
    {"1", "  1 = William Tell Overture", "  1 = ", "William Tell Overture", "36", 11,
     "Please wait.... I am now playing William Tell Overture....", "SONGA.EXE"},
    {"2", "  2 = Beep the SysOp", "  2 = ", "Beep the SysOp", "35", 13,
     "Please wait.... I am now beeping the SysOp....", ""},
    {"3", "  3 = Battle Hymn", "  3 = ", "Battle Hymn", "34", 10,
     "Please wait.... I am now playing a Battle song for the SysOp....", "SONGB.EXE"},
    {"4", "  4 = Warning type of music", "  4 = ", "Warning type of music", "36", 3,
     "Please wait.... I am now WARNING the SysOp....", "SONGC.EXE"},
    {"5", "  5 = Popeye Theme Song", "  5 = ", "Popeye Theme Song", "33", 14,
     "Please wait.... I am now playing Popeye's theme song for the SysOp....", "SONGD.EXE"},
    {"6", "  6 = Forget it and go back to the BBS", "  6 = ", "Forget it and go back to the BBS",
     "34", 1, "Thanks for using Brellix Version 2.00\r\nReturning to the BBS\r\n", ""},
};

}  // namespace

// Only an exact answer matches, so "4 " and "04" give the empty text. The view points into
// constant text and stays valid for the whole run.
std::string_view MenuWords(std::string_view answer) {
  for (const MenuEntry& entry : kMenu) {
    if (entry.answer == answer) return entry.item_text;
  }
  return "";
}

namespace {

constexpr int kBeepsForTheSysOp = 18;

// Local colours of the ANSI menu.
constexpr int kYellow = 14;
constexpr int kLightBlue = 9;
constexpr int kLightRed = 12;
constexpr int kGreen = 2;
constexpr int kBrightWhite = 15;

std::string Colour(std::string_view parameter) {
  std::string sequence = "\x1b[";
  sequence += parameter;
  sequence += 'm';
  return sequence;
}

}  // namespace

// Has no exit of its own; it ends when something it calls ends the program or throws.
void Door::PageMenu() {
  for (;;) {
    // On the first pass this comes before SelectPort has opened the line, so the caller gets it
    // only on later passes. An ANSI caller then gets two, this one and AnsiMenu's own.
    Send(kFormFeed);
    if (GraphicsItem() == "GR") {
      AnsiMenu();
    } else {
      PlainMenu();
    }
    for (;;) {
      MenuPrompt();
      if (Dispatch() == NextStep::kLoopHead) break;
      // Reached after chat or an answer off the menu, such as 9: a plain-menu caller gets the ANSI
      // menu too, until an answer leads back to the loop head.
      AnsiMenu();
    }
  }
}

void Door::PlainMenu() {
  // The line must be open before Send, and it is opened again at every menu.
  SelectPort();
  std::string text = "\r\n\f\r\n";
  for (std::string_view banner_line : kBannerLines) (text += banner_line) += kCrLf;
  text += kCrLf;
  ((text += kHeading) += kCrLf) += kCrLf;
  for (const MenuEntry& entry : kMenu) (text += entry.plain_line) += kCrLf;
  text += kCrLf;
  Send(text);

  Screen& screen = platform_.screen;
  const HeldOutput one_piece(screen);  // the SysOp's menu in one write
  screen.PrintLine("");
  for (std::string_view banner_line : kBannerLines) screen.PrintLine(banner_line);
  screen.PrintLine("");
  screen.PrintLine("");
  screen.PrintLine(kHeading);
  screen.PrintLine("");
  for (const MenuEntry& entry : kMenu) screen.PrintLine(entry.plain_line);
  screen.PrintLine("");
}

void Door::AnsiMenu() {
  SelectPort();
  // The whole menu goes to the caller in one send, as the plain one does.
  std::string text(kFormFeed);
  text += Colour("0;1") + "A " + Colour("31") + "N " + Colour("34") + "S " + Colour("33") + "I " +
          Colour("34") + "DETECTED\r\n";
  text += Colour("33") + Colour("0;1") + "\r\n";
  // The 0 in the "0;1" just sent cancels the colour, so 33 is set again for the banner.
  text += Colour("33");
  for (std::string_view banner_line : kBannerLines) (text += banner_line) += kCrLf;
  text += "\r" + Colour("34") + "\r\n";
  text += Colour("31") + std::string(kHeading) + "\r\n\r\n";
  for (const MenuEntry& entry : kMenu) {
    text += Colour("32") + std::string(entry.number_part) + Colour(entry.caller_colour) +
            std::string(entry.item_text) + "\r\n";
  }
  text += Colour("15") + "\r\n";
  Send(text);

  Screen& screen = platform_.screen;
  const HeldOutput one_piece(screen);  // the SysOp's menu in one write
  screen.SetColor(kYellow);
  screen.PrintLine("");
  for (std::string_view banner_line : kBannerLines) screen.PrintLine(banner_line);
  screen.PrintLine("");
  screen.SetColor(kLightBlue);
  screen.PrintLine("");
  screen.SetColor(kLightRed);
  screen.PrintLine(kHeading);
  screen.PrintLine("");
  for (const MenuEntry& entry : kMenu) {
    screen.SetColor(kGreen);
    screen.Print(entry.number_part);
    screen.SetColor(entry.local_colour);
    screen.PrintLine(entry.item_text);
  }
  screen.SetColor(kBrightWhite);
  screen.PrintLine("");
}

void Door::MenuPrompt() {
  // Read again at every prompt, so a changed name or location shows at the next one.
  CallerItems = ReadDropFile(12);
  Screen& screen = platform_.screen;
  {
    // The block ends before ReadLine waits, so these lines are not held back while the door waits
    // for input.
    const HeldOutput one_piece(screen);
    screen.PrintLine("");
    screen.Print("CALLER: " + CallerName());
    screen.Print(" ");
    screen.PrintLine("                      FROM: " + CallerLocation());
    screen.PrintLine("SYSOP: PRESS 'A' AND (ENTER) TO ENTER CHAT MODE!");
  }
  Send(std::string(kPrompt) + "\r\n");
  if (observer_ != nullptr) observer_->AtMenu(Caller());
  ReadLine();
  Send(kCrLf);
  screen.PrintLine("");
  Send(kFormFeed);
}

Door::NextStep Door::Dispatch() {
  for (const MenuEntry& entry : kMenu) {
    if (Selection != entry.answer) continue;
    // The offer comes before the farewell, while the line is still open, and only if an earlier
    // answer paged the SysOp.
    if (Selection == "6" && offer_note_ != nullptr && !paged_with_.empty()) (this->*offer_note_)();
    Send(entry.notice);
    if (Selection == "6") {
      // Whatever needs the line comes before SerialClose. EndProgram must not return: the code
      // below would record 6 as a page and beep.
      if (observer_ != nullptr) observer_->Leaving(Caller(), CallEnd::kAnswerSix);
      HoldLastWords(rules_.farewell_hold);
      line_.SerialClose();
      EndProgram(0);
    }
    paged_with_ = Selection;
    if (observer_ != nullptr) observer_->Paged(Caller(), Selection);
    if (entry.program.empty()) {
      for (int i = 0; i < kBeepsForTheSysOp; ++i) {
        platform_.beeper.Beep();
        // A caller who hangs up during the beeps ends the door now, not eighteen beeps later.
        line_.SerialHasInput();
      }
    } else {
      platform_.runner.Run(std::string(entry.program));
    }
    return NextStep::kLoopHead;
  }
  if (Selection.empty()) {
    Send("Hay, thats not on the Menu!!!!\r\n");
    return NextStep::kLoopHead;
  }
  if (Selection == "A") ChatMode();
  return NextStep::kAnsiMenu;
}

}  // namespace brellix
