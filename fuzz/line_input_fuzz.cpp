// Fuzz target: the door's line input, as the menu prompt reads it and as the chat does, over any
// sequence of keys at the BBS machine and chunks from the caller, both parties typing at once.
//
// Before every wait for more input and when a line ends, it checks:
//   - the line is at most 32767 bytes and TypedCount equals its length;
//   - the line holds no lower-case letter (everything typed is upper-cased);
//   - what the caller was sent for this line, replayed (an erase "\b \b" takes one byte back,
//     anything else is added), is the line itself; every piece sent starts with a printable
//     byte (or is byte 31 with more after it);
//   - the SysOp's screen shows the same pieces in the same order: at the prompt an erase shows
//     as an erase line, in the chat the SysOp's screen keeps what was erased;
//   - the door never polls in circles without waiting (the fake keyboard throws).
// A chat ends only on a line reading EXIT, with the line closed and status 0.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "door/door.h"
#include "door/item_files.h"
#include "fuzz/fuzz_check.h"
#include "platform/program_end.h"
#include "testing/fake_platform.h"

namespace brellix {
namespace {

using testing::FakeKeyboard;
using testing::FakeSerialLine;
using testing::InputEvent;

constexpr std::string_view kErase = "\b \b";

// The SysOp's screen, one entry per call, so that each piece can be matched with its send.
class RecordingScreen : public Screen {
 public:
  struct Entry {
    bool line;  // PrintLine rather than Print
    std::string text;
  };
  void Print(std::string_view text) override { entries.push_back({false, std::string(text)}); }
  void PrintLine(std::string_view text) override { entries.push_back({true, std::string(text)}); }
  void SetColor(int) override { entries.push_back({true, "{color}"}); }
  void Clear() override { entries.push_back({true, "{clear}"}); }
  std::vector<Entry> entries;
};

struct ScriptDone {};

class Call;

// Releases the next event of the script, after checking the line as it stands.
class CheckingInputWait : public InputWait {
 public:
  explicit CheckingInputWait(Call& call) : call_(call) {}
  void WaitForInput() override;
  std::deque<InputEvent> script;

 private:
  Call& call_;
};

class Call {
 public:
  explicit Call(bool chat) : chat_(chat) {
    line.SerialOpen(1, 0, 8, 0, 2400, 0);
    door.DropItems.assign(22, "");
  }

  // Checks the line being typed against what both sides were shown since it began.
  void Check() {
    const std::string& typed = chat_ ? door.ChatLine : door.Selection;
    FUZZ_CHECK(typed.size() <= kMaxTextLength, "the line never exceeds the longest text");
    FUZZ_CHECK(door.TypedCount == static_cast<std::int16_t>(typed.size()) && door.TypedCount >= 0,
               "TypedCount is the line's length");
    for (char c : typed) FUZZ_CHECK(c < 'a' || c > 'z', "the line is upper-cased");

    std::vector<std::string> sent;
    std::size_t from = send_start_;
    if (chat_) {
      // The chat sends CR LF before every line; no piece typed can be CR LF.
      for (std::size_t i = line.sends.size(); i > 0; --i) {
        if (line.sends[i - 1].bytes == "\r\n") {
          from = i;
          break;
        }
      }
    }
    std::string replayed;
    for (std::size_t i = from; i < line.sends.size(); ++i) {
      const std::string& piece = line.sends[i].bytes;
      FUZZ_CHECK(line.sends[i].reached_caller, "the caller sees every piece");
      if (piece == kErase) {
        FUZZ_CHECK(!replayed.empty(), "an erase takes back a byte that was typed");
        replayed.pop_back();
      } else {
        const auto first = static_cast<unsigned char>(piece.at(0));
        FUZZ_CHECK((first >= 0x20 && first <= 0x7e) || (first == 0x1f && piece.size() > 1),
                   "only pieces that start printable are taken");
        replayed += piece;
      }
      sent.push_back(piece);
    }
    FUZZ_CHECK(replayed == typed, "what the caller saw is the line");

    std::size_t shown_from = screen_start_;
    if (chat_) {
      for (std::size_t i = screen.entries.size(); i > 0; --i) {
        if (screen.entries[i - 1].line) {
          shown_from = i;
          break;
        }
      }
    }
    std::vector<std::string> shown;
    for (std::size_t i = shown_from; i < screen.entries.size(); ++i) {
      const RecordingScreen::Entry& entry = screen.entries[i];
      FUZZ_CHECK(!entry.line || (!chat_ && entry.text == kErase),
                 "the screen shows only typed pieces and, at the prompt, erases");
      shown.push_back(entry.text);
    }
    if (chat_) std::erase(sent, std::string(kErase));
    FUZZ_CHECK(shown == sent, "the SysOp sees the pieces the caller sees");
  }

  // Reads lines at the prompt until the script runs out.
  void Prompt() {
    try {
      for (;;) {
        send_start_ = line.sends.size();
        screen_start_ = screen.entries.size();
        door.ReadLine();
        Check();
      }
    } catch (const ScriptDone&) {
    }
  }

  void Chat() {
    try {
      door.ChatMode();
    } catch (const ScriptDone&) {
      return;
    } catch (const ProgramEnd& end) {
      FUZZ_CHECK(end.status == 0, "a chat ends with status 0");
      FUZZ_CHECK(door.ChatLine == "EXIT", "only EXIT ends a chat");
      FUZZ_CHECK(line.closes == 1, "the end of a chat hands the line back");
      return;
    }
    FUZZ_CHECK(false, "ChatMode never returns");
  }

  FakeKeyboard keyboard;
  FakeSerialLine line;
  RecordingScreen screen;
  CheckingInputWait wait{*this};
  testing::FakeFiles files;
  testing::FakeBeeper beeper;
  testing::FakePauser pauser;
  testing::FakeProgramRunner runner;
  Door door{DoorPlatform{files, screen, keyboard, wait, beeper, pauser, runner}, line};

 private:
  bool chat_;
  std::size_t send_start_ = 0;
  std::size_t screen_start_ = 0;
};

void CheckingInputWait::WaitForInput() {
  call_.keyboard.idle_polls = 0;
  call_.Check();
  if (script.empty()) throw ScriptDone{};
  const InputEvent event = script.front();
  script.pop_front();
  if (!event.key.empty()) call_.keyboard.keys.push_back(event.key);
  if (!event.caller.empty()) call_.line.Arrive(event.caller);
}

std::string AnyKey(FuzzedDataProvider& in) {
  if (in.ConsumeIntegralInRange(0, 7) == 0) {
    return std::string(1, '\0') + static_cast<char>(in.ConsumeIntegral<std::uint8_t>());
  }
  return std::string(1, static_cast<char>(in.ConsumeIntegral<std::uint8_t>()));
}

std::deque<InputEvent> Script(FuzzedDataProvider& in) {
  std::deque<InputEvent> script;
  while (in.remaining_bytes() > 0 && script.size() < 256) {
    switch (in.ConsumeIntegralInRange(0, 7)) {
      case 0:
      case 1:
        script.push_back({AnyKey(in), ""});
        break;
      case 2:
      case 3:
        script.push_back({"", in.ConsumeRandomLengthString(64)});
        break;
      case 4:
        script.push_back({AnyKey(in), in.ConsumeRandomLengthString(64)});
        break;
      case 5: {
        // A long paste, to reach the longest line.
        const auto length = in.ConsumeIntegralInRange<std::size_t>(1, kMaxTextLength + 2);
        script.push_back({"", std::string(length, in.ConsumeIntegralInRange('A', 'z'))});
        break;
      }
      case 6:
        script.push_back({in.ConsumeBool() ? "\r" : "\b", ""});
        break;
      case 7:
        script.push_back({"", in.ConsumeBool() ? "EXIT" : "exit"});
        break;
    }
  }
  return script;
}

}  // namespace
}  // namespace brellix

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const bool chat = in.ConsumeBool();
  const bool ansi = in.ConsumeBool();
  brellix::Call call(chat);
  if (ansi) call.door.DropItems[20] = "GR";
  call.wait.script = brellix::Script(in);
  if (chat) {
    call.Chat();
  } else {
    call.Prompt();
  }
  return 0;
}
