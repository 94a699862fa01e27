// Starting a program of the door directory as the door's child and waiting for it: the part the
// door's program runners share, whatever terminal the child gets.
//
// RunChildProgram looks `name` up in the current directory without regard to letter case (never
// along PATH) and starts it with fork and exec: argv holds the name alone, the environment is the
// door's, every signal is back at its default, the signal mask is empty and every descriptor
// above 2 is closed, so the child gets standard input, output and error and nothing else of the
// door's. With a `terminal` path the child leads a session of its own and has that terminal as
// its controlling terminal and its standard input, output and error; without one it keeps the
// door's. The child gets SIGTERM when the door dies, however it dies (a parent-death signal,
// which posix_spawn cannot set): a door killed with SIGKILL leaves no tune playing on. SIGTERM
// rather than SIGKILL, so the tune puts the terminal back as it ends; a program that ignores
// SIGTERM outlives a door killed so.
//
// While it waits the door ignores SIGINT and SIGQUIT, as system() does: an interrupt stops the
// child, not the door. SIGHUP and SIGTERM still end the door: the child is asked to stop with
// SIGTERM (SIGKILL if it has not gone within two seconds), reaped, and the end signal's
// ProgramEnd is thrown. A ChildWatch names a descriptor watched meanwhile (the serial kit's input
// event): when it becomes readable it is read empty and `check` is called, which may end the door
// by throwing (the kit's carrier-loss hook, when the caller has hung up); the child is then
// stopped the same way, so a tune that never ends or ignores signals cannot keep the door on a
// dead line. The child's exit status is not looked at. Returns "" once the child has
// ended, or the reason (strerror text) it could not be started. A program another account owns or
// may change (door_dir_file.h: the rule for a file that directs a program; a link counts only
// when a trusted account made it) is not started: the reason is then the one line naming its
// owner, mode and the command that mends it.
#pragma once

#include <functional>
#include <string>

namespace brellix {

struct ChildWatch {
  int fd = -1;
  std::function<void()> check;
};

std::string RunChildProgram(const std::string& name, const std::string& terminal = "",
                            const ChildWatch& watch = {});

}  // namespace brellix
