// Starting a program of the door directory as the door's child and waiting for it: the part the
// door's program runners share, whatever terminal the child gets.
//
// RunChildProgram looks `name` up in the current directory without regard to letter case (never
// along PATH) and starts it with posix_spawn: argv holds the name alone, the environment is the
// door's, every signal is back at its default, the signal mask is empty and every descriptor
// above 2 is closed, so the child gets standard input, output and error and nothing else of the
// door's. With a `terminal` path the child leads a session of its own and has that terminal as
// its controlling terminal and its standard input, output and error; without one it keeps the
// door's.
//
// While it waits the door ignores SIGINT and SIGQUIT, as system() does: an interrupt stops the
// child, not the door. SIGHUP and SIGTERM still end the door: the child is asked to stop with
// SIGTERM (SIGKILL if it has not gone within two seconds), reaped, and the end signal's
// ProgramEnd is thrown. The child's exit status is not looked at. Returns "" once the child has
// ended, or the reason (strerror text) it could not be started.
#pragma once

#include <string>

namespace brellix {

std::string RunChildProgram(const std::string& name, const std::string& terminal = "");

}  // namespace brellix
