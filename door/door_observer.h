// What the door tells those who watch a call: the page command, the SysOp console and the page
// history.
//
// The door calls these on its own thread, at the moments named, and goes on when they return;
// an observer never blocks and never ends the program. The moments an observer need not follow
// have empty defaults.
#pragma once

#include <string>
#include <vector>

namespace brellix {

// The caller as the door knows them at that moment (the drop file's name and location).
struct CallerInfo {
  std::string name;
  std::string location;
};

// How the door hands a caller back on purpose.
enum class CallEnd {
  kPagingOff,  // told the SysOp is unavailable
  kAnswerSix,  // menu answer 6
  kChatExit,   // EXIT typed in the chat
  kIdle,       // nothing typed for the idle limit
  kNoCaller,   // nothing at all ever came from the caller: a new door took the node, or the
               // first-key limit passed
  kBySysOp,    // the SysOp ended the call from a console
};

class DoorObserver {
 public:
  virtual ~DoorObserver() = default;

  // The menu prompt is shown and the door waits for an answer.
  virtual void AtMenu(const CallerInfo& caller) = 0;

  // The caller paged the SysOp: menu answer `answer` ("1" to "5"), before its beeps or tune.
  virtual void Paged(const CallerInfo& caller, const std::string& answer) = 0;

  // Chat mode has begun.
  virtual void InChat(const CallerInfo& caller) = 0;

  // A line of the chat has been typed and ended with Enter (by either party; EXIT included).
  virtual void ChatTyped(const CallerInfo& /*caller*/, const std::string& /*line*/) {}

  // The caller left the SysOp a note (calldoor --leave-note): `lines` as typed (1 to 10, none
  // empty), after the page with menu answer `answer`, before the farewell.
  virtual void NoteLeft(const CallerInfo& /*caller*/, const std::string& /*answer*/,
                        const std::vector<std::string>& /*lines*/) {}

  // The door is about to hand the caller back, for the reason `how`, after its last words.
  virtual void Leaving(const CallerInfo& /*caller*/, CallEnd /*how*/) {}
};

}  // namespace brellix
