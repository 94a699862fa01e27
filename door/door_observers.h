// DoorObservers: one observer that tells several, in the order they were added.
#pragma once

#include <string>
#include <vector>

#include "door/door_observer.h"

namespace brellix {

// Passes each event of a call on to a list of observers, one after another on the calling thread;
// an empty list makes every event do nothing. The events with empty defaults in the base are
// overridden too, since otherwise they would stop here. Add must not be called from within an
// event, as growing the list can invalidate the running loop.
class DoorObservers : public DoorObserver {
 public:
  // `observer` outlives this object.
  void Add(DoorObserver& observer) { observers_.push_back(&observer); }

  void AtMenu(const CallerInfo& caller) override {
    for (DoorObserver* o : observers_) o->AtMenu(caller);
  }
  void Paged(const CallerInfo& caller, const std::string& answer) override {
    for (DoorObserver* o : observers_) o->Paged(caller, answer);
  }
  void InChat(const CallerInfo& caller) override {
    for (DoorObserver* o : observers_) o->InChat(caller);
  }
  void ChatTyped(const CallerInfo& caller, const std::string& line) override {
    for (DoorObserver* o : observers_) o->ChatTyped(caller, line);
  }
  void NoteLeft(const CallerInfo& caller, const std::string& answer,
                const std::vector<std::string>& lines) override {
    for (DoorObserver* o : observers_) o->NoteLeft(caller, answer, lines);
  }
  void Leaving(const CallerInfo& caller, CallEnd how) override {
    for (DoorObserver* o : observers_) o->Leaving(caller, how);
  }

 private:
  // Borrowed pointers, not deleted here; an observer added twice is told twice.
  std::vector<DoorObserver*> observers_;
};

}  // namespace brellix
