// WatchedKeyboard: a Keyboard that passes every poll through and remembers whether the last one
// gave a key, so whoever watches a line input can tell who ended it: the door takes the local
// keyboard first and the caller's line only when no key waits, so a line ended by a key polled
// here was ended at the BBS machine (or its console), and otherwise by the caller.
#pragma once

#include <string>

#include "platform/keyboard.h"

namespace brellix {

class WatchedKeyboard : public Keyboard {
 public:
  // `keyboard` outlives this object.
  explicit WatchedKeyboard(Keyboard& keyboard) : keyboard_(keyboard) {}

  std::string Poll() override {
    std::string key = keyboard_.Poll();
    last_was_key_ = !key.empty();
    return key;
  }

  bool LastPollGaveAKey() const { return last_was_key_; }

 private:
  Keyboard& keyboard_;
  bool last_was_key_ = false;
};

}  // namespace brellix
