/*
 * Each call first finishes a drop left by an over-long sequence, then measures the key at the
 * front of pending_ and removes it. An incomplete key stays in place, so its measuring starts
 * afresh on the next call.
 */
#include "door/serial/key_cutter.h"

namespace brellix {
namespace {

constexpr char kEsc = 0x1b;

bool Parameter(char c) { return c >= 0x30 && c <= 0x3F; }
bool Intermediate(char c) { return c >= 0x20 && c <= 0x2F; }
bool Final(char c) { return c >= 0x40 && c <= 0x7E; }

}  // namespace

std::optional<std::string> KeyCutter::NextKey() {
  while (dropping_ && !pending_.empty()) {
    const char c = pending_.front();
    // Any byte that cannot belong to the tail ends the drop; a final byte goes with it, while
    // another, such as ESC, stays as the next key.
    if (!Parameter(c) && !Intermediate(c)) {
      dropping_ = false;
      if (Final(c)) pending_.erase(0, 1);
      break;
    }
    pending_.erase(0, 1);
  }
  if (pending_.empty()) return std::nullopt;

  std::size_t length = 1;
  if (pending_[0] == kEsc) {
    if (pending_.size() == 1) return std::nullopt;
    if (pending_[1] == 'O') {
      if (pending_.size() < 3) return std::nullopt;
      length = 3;
    } else if (pending_[1] == '[') {
      std::size_t end = 2;
      while (end < pending_.size() && end < kLongestSequence &&
             (Parameter(pending_[end]) || Intermediate(pending_[end]))) {
        ++end;
      }
      // Must come before the size test: with exactly 32 bytes held both are true, and the key has
      // to go out rather than wait.
      if (end == kLongestSequence) {
        dropping_ = true;
        length = end;
      } else if (end == pending_.size()) {
        return std::nullopt;
      } else {
        // A final byte ends the sequence; any other byte breaks it off and is a key of its own.
        length = Final(pending_[end]) ? end + 1 : end;
      }
    }
  }
  std::string key = pending_.substr(0, length);
  pending_.erase(0, length);
  return key;
}

}  // namespace brellix
