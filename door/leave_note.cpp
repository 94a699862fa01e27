// The note offer: when nobody answered this call's page and the caller chooses 6, the door asks,
// in the menu's style and colours, whether the caller wants to leave the SysOp a note, and takes
// it through the door's own line input (the call's echo, erase and idle rules). A hang-up at any
// moment ends the door as everywhere, leaving no note.
#include <string>
#include <string_view>
#include <vector>

#include "door/door.h"

namespace brellix {
namespace {

constexpr std::size_t kNoteLines = 10;
constexpr std::size_t kNoteLineLength = 72;

constexpr std::string_view kNobodyAnswered = "The SysOp did not answer your page.";
constexpr std::string_view kYesEntry = "Leave the SysOp a note";
constexpr std::string_view kNoEntry = "No thanks, back to the BBS";
constexpr std::string_view kAsk = "Please enter Y or N then press (ENTER)";
constexpr std::string_view kHowTo =
    "Type your note: up to 10 lines of 72 characters, an empty line ends it.";
constexpr std::string_view kLeft = "Thank you: your note is left for the SysOp.";
constexpr std::string_view kNoneLeft = "No note left.";

// Local colours of the ANSI menu.
constexpr int kLightRed = 12;
constexpr int kGreen = 2;
constexpr int kLightCyan = 11;
constexpr int kBrightWhite = 15;

std::string Colour(std::string_view parameter) { return "\x1b[" + std::string(parameter) + "m"; }

}  // namespace

void Door::SetLeaveNote(bool on) { offer_note_ = on ? &Door::OfferNote : nullptr; }

void Door::OfferNote() {
  Screen& screen = platform_.screen;
  const bool ansi = GraphicsItem() == "GR";
  if (ansi) {
    Send(Colour("0;1") + Colour("31") + std::string(kNobodyAnswered) + "\r\n\r\n" + Colour("32") +
         "  Y = " + Colour("36") + std::string(kYesEntry) + "\r\n" + Colour("32") +
         "  N = " + Colour("36") + std::string(kNoEntry) + "\r\n" + Colour("37") + "\r\n" +
         std::string(kAsk) + "\r\n");
    screen.SetColor(kLightRed);
    screen.PrintLine(kNobodyAnswered);
    screen.PrintLine("");
    const auto entry = [&screen](std::string_view key, std::string_view text) {
      screen.SetColor(kGreen);
      screen.Print(key);
      screen.SetColor(kLightCyan);
      screen.PrintLine(text);
    };
    entry("  Y = ", kYesEntry);
    entry("  N = ", kNoEntry);
    screen.SetColor(kBrightWhite);
  } else {
    Send(std::string(kNobodyAnswered) + "\r\n\r\n  Y = " + std::string(kYesEntry) +
         "\r\n  N = " + std::string(kNoEntry) + "\r\n\r\n" + std::string(kAsk) + "\r\n");
    screen.PrintLine(kNobodyAnswered);
    screen.PrintLine("");
    screen.PrintLine(std::string("  Y = ") + std::string(kYesEntry));
    screen.PrintLine(std::string("  N = ") + std::string(kNoEntry));
  }
  screen.PrintLine("");
  screen.PrintLine(kAsk);

  std::string answer;
  LineInput(answer, EraseEcho::kBothSides, true, 3);
  Send("\r\n");
  screen.PrintLine("");
  if (answer != "Y" && answer != "YES") return;  // Enter alone, N or anything else: no note

  Send(std::string(kHowTo) + "\r\n");
  screen.PrintLine(kHowTo);
  std::vector<std::string> lines;
  while (lines.size() < kNoteLines) {
    std::string line;
    // What the caller typed after the last Enter (a pasted note) starts the next line.
    LineInput(line, EraseEcho::kBothSides, false, kNoteLineLength);
    Send("\r\n");
    screen.PrintLine("");
    if (line.empty()) break;
    lines.push_back(std::move(line));
  }
  const std::string_view said = lines.empty() ? kNoneLeft : kLeft;
  Send(std::string(said) + "\r\n");
  screen.PrintLine(said);
  if (!lines.empty() && observer_ != nullptr) observer_->NoteLeft(Caller(), paged_with_, lines);
}

}  // namespace brellix
