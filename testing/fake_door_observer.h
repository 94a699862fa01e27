// A DoorObserver for tests: keeps every call as one line, "menu NAME / LOCATION",
// "paged NAME / LOCATION ANSWER" or "chat NAME / LOCATION", and runs a test's hook as it comes.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "door/door_observer.h"

namespace brellix::testing {

class FakeDoorObserver : public DoorObserver {
 public:
  void AtMenu(const CallerInfo& caller) override { Note("menu " + Who(caller)); }
  void Paged(const CallerInfo& caller, const std::string& answer) override {
    Note("paged " + Who(caller) + " " + answer);
  }
  void InChat(const CallerInfo& caller) override { Note("chat " + Who(caller)); }

  std::vector<std::string> calls;
  std::function<void(const std::string&)> on_call;

 private:
  static std::string Who(const CallerInfo& caller) { return caller.name + " / " + caller.location; }
  void Note(const std::string& call) {
    calls.push_back(call);
    if (on_call) on_call(call);
  }
};

}  // namespace brellix::testing
