#include "platform/shell_job_terminal.h"

#include <termios.h>
#include <unistd.h>

namespace brellix {

bool IsShellJobTerminal(int fd) {
  if (isatty(fd) == 0) return false;
  // The terminal's session is known only for the process's own controlling terminal.
  const pid_t terminal_session = tcgetsid(fd);
  if (terminal_session < 0 || terminal_session != getsid(0)) return false;
  return terminal_session != getpid();
}

}  // namespace brellix
