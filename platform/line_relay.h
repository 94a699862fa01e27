// A line relay: a pipe whose lines are appended to a log with the time and a label in front.
//
// StartLineRelay returns the write end of a pipe (close-on-exec) for a program's standard
// output and error. What is written there reaches `log_fd` one line at a time as
// "YYYY-MM-DD HH:MM:SS" + `label` + the line, local time as it was when the relay started, in
// one write per line, so the lines of several writers sharing the log never mix. Bytes below 32
// in a line are written as '?'; a line longer than kLineRelayPiece bytes goes as several, each
// with its own stamp; a last line without a line end is written at the end of input.
//
// The relay is a process of its own, reparented to init at once (nobody has to reap it), in a
// session of its own, with every signal at its default, its standard descriptors on /dev/null
// and no descriptor but the pipe and the log: it never holds the caller's line or the console
// open. It ends when every holder of the write end has closed it, which may be after the program
// that started it has ended. Returns -1 with errno when the pipe or the process cannot be made;
// `log_fd` stays the caller's either way.
#pragma once

#include <cstddef>
#include <string_view>

namespace brellix {

inline constexpr std::size_t kLineRelayPiece = 4000;

int StartLineRelay(int log_fd, std::string_view label);

}  // namespace brellix
