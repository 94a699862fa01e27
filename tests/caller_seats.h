// The caller's lines of a BBS of today as the end-to-end runs give them to the door: its standard
// I/O, or the connection the BBS hands over as descriptor 5; and the words of calldoor's command
// line that say which.
#pragma once

#include <string>
#include <vector>

#include "tests/pty_harness.h"

namespace brellix::e2e {

inline const CallerSeat kStdio = {CallerSeat::kStdio};
inline const CallerSeat kSocket = {CallerSeat::kSocket, 5};

// The words that put the door's caller on `seat` (--stdio, or --socket and its descriptor; none
// for the serial line, which the drop file names), then `more`.
inline std::vector<std::string> LineWords(const CallerSeat& seat,
                                          const std::vector<std::string>& more = {}) {
  std::vector<std::string> words;
  if (seat.kind == CallerSeat::kStdio) words = {"--stdio"};
  if (seat.kind == CallerSeat::kSocket) words = {"--socket", std::to_string(seat.socket_fd)};
  words.insert(words.end(), more.begin(), more.end());
  return words;
}

}  // namespace brellix::e2e
