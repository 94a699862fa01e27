// What the door tells those who watch a call: the page command and the SysOp console.
//
// The door calls these on its own thread, at the moments named, and goes on when they return;
// an observer never blocks and never ends the program.
#pragma once

#include <string>

namespace brellix {

// The caller as the door knows them at that moment (the drop file's name and location).
struct CallerInfo {
  std::string name;
  std::string location;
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
};

}  // namespace brellix
