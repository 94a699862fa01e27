#include <algorithm>
#include <string>
#include <string_view>

#include "door/door.h"
#include "door/item_files.h"

namespace brellix {
namespace {

constexpr std::string_view kLoneBackspace = "\b";
constexpr std::string_view kLoneCarriageReturn = "\r";
constexpr std::string_view kErase = "\b \b";

bool ByteTextLess(std::string_view a, std::string_view b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  });
}

// A chunk is taken when, as a text, it lies strictly between byte 31 and byte 127: its first
// byte is printable, or it is byte 31 followed by more. Later bytes are not looked at.
bool Accepted(std::string_view chunk) {
  return ByteTextLess("\x1f", chunk) && ByteTextLess(chunk, "\x7f");
}

// A key that is one byte 128-254: a letter of the PC's character set, or part of a UTF-8 one.
bool HighByte(std::string_view chunk) {
  return chunk.size() == 1 && static_cast<unsigned char>(chunk[0]) >= 128 &&
         static_cast<unsigned char>(chunk[0]) != 255;
}

// The span of a line input, for the line: from the first look for a key to the return, however
// the line input ends.
class AwaitingKeys {
 public:
  explicit AwaitingKeys(SerialLine& line) : line_(line) { line_.SerialAwaitKeys(true); }
  ~AwaitingKeys() { line_.SerialAwaitKeys(false); }
  AwaitingKeys(const AwaitingKeys&) = delete;
  AwaitingKeys& operator=(const AwaitingKeys&) = delete;

 private:
  SerialLine& line_;
};

void UpperCase(std::string& chunk) {
  for (char& c : chunk) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
}

}  // namespace

void Door::ReadLine() { LineInput(Selection, EraseEcho::kBothSides); }

void Door::WaitForKeys() {
  using std::chrono::milliseconds;
  const milliseconds left =
      rules_.first_key_left && !sysop_typed_ ? rules_.first_key_left() : milliseconds(-1);
  if (left.count() < 0) {
    if (rules_.idle_limit.count() <= 0) {
      platform_.input_wait.WaitForInput();
    } else if (!platform_.input_wait.WaitForInputFor(rules_.idle_limit)) {
      IdleEnd();
    }
    return;
  }
  if (left.count() == 0) FirstKeyEnd();
  const bool idle_first = rules_.idle_limit.count() > 0 && rules_.idle_limit < left;
  if (platform_.input_wait.WaitForInputFor(idle_first ? rules_.idle_limit : left)) return;
  if (idle_first) IdleEnd();
  // A telnet answer that came meanwhile is a caller after all: the next wait is the idle one.
  if (rules_.first_key_left().count() == 0) FirstKeyEnd();
}

void Door::LineInput(std::string& line, EraseEcho erase_echo, bool clear_input, std::size_t limit) {
  line.clear();
  TypedCount = 0;
  // Whatever the caller typed while the menu was sent or a tune played does not count.
  if (clear_input) line_.SerialClearInput();
  const AwaitingKeys awaiting(line_);
  for (;;) {
    // One pass: a local key wins; otherwise what the caller's line holds is one chunk (all of
    // it on a serial line, one key on a network's).
    InputChunk = platform_.keyboard.Poll();
    if (!InputChunk.empty()) sysop_typed_ = true;
    if (InputChunk.empty()) {
      if (line_.SerialHasInput() == 0) {
        WaitForKeys();
        continue;
      }
      InputChunk = line_.SerialReadChunk();
      if (InputChunk.empty()) continue;  // only the start of a key so far
    }

    if (InputChunk == kLoneBackspace && TypedCount != 0) {
      Send(kErase);
      if (erase_echo == EraseEcho::kBothSides) platform_.screen.PrintLine(kErase);
      line.pop_back();
      --TypedCount;
    }
    if (InputChunk == kLoneCarriageReturn) return;
    UpperCase(InputChunk);
    if (!Accepted(InputChunk) && !(rules_.high_bytes_are_text && HighByte(InputChunk))) continue;
    // The line never grows past its limit; a chunk that would pass it is dropped.
    if (line.size() + InputChunk.size() > limit) continue;
    Send(InputChunk);
    platform_.screen.Print(InputChunk);
    line += InputChunk;
    TypedCount = static_cast<std::int16_t>(TypedCount + InputChunk.size());
  }
}

}  // namespace brellix
