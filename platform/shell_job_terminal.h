// Whether a descriptor is the terminal of someone who started the door from a shell.
//
// IsShellJobTerminal(fd) is true when `fd` is a terminal that is this process's controlling
// terminal and this process does not lead that terminal's session: another program (a shell, a
// BBS run in the SysOp's terminal) holds the terminal and started the door as one of its jobs,
// so the terminal is the person's who did that, not a caller's. A program that hands a caller a
// terminal makes the door that terminal's session leader (so that the door gets the hang-up),
// and a terminal that is not the door's controlling terminal may be anyone's: both give false,
// as do a pipe, a socket, a file and a closed descriptor. It only asks; it changes nothing.
#pragma once

namespace brellix {

bool IsShellJobTerminal(int fd);

}  // namespace brellix
