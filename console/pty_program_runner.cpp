/*
 * Runs a program on a fresh pseudo-terminal whose other end the console service reads and feeds.
 * Run holds the pair in a scoped object: Open prepares it and attaches the service,
 * RunChildProgram gets its path, and the destructor detaches and closes. Failures travel as text,
 * "" meaning success.
 */
#include "console/pty_program_runner.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "console/screen_model.h"
#include "platform/child_program.h"

namespace brellix {
namespace {

// A pseudo-terminal pair, closed with its owner; the service is detached from it first.
class ProgramTerminal {
 public:
  explicit ProgramTerminal(ConsoleService& service) : service_(service) {}
  ~ProgramTerminal() {
    // Detaching comes first: the service uses the master until then and takes unread keys back
    // from the slave, so both must still be open. After a failed Open, attached_ is false and just
    // the descriptors obtained are closed.
    if (attached_) service_.DetachProgram(slave_);
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }
  ProgramTerminal(const ProgramTerminal&) = delete;
  ProgramTerminal& operator=(const ProgramTerminal&) = delete;

  // Makes the pair; "" or the reason it could not.
  std::string Open() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (master_ < 0) return std::strerror(errno);
    char name[128];
    if (grantpt(master_) != 0 || unlockpt(master_) != 0 ||
        ptsname_r(master_, name, sizeof name) != 0) {
      return std::strerror(errno);
    }
    path_ = name;
    // Kept open by the door while the child runs, so the master never reads as hung up.
    slave_ = open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) return std::strerror(errno);
    winsize size{};
    size.ws_row = kScreenRows;
    size.ws_col = kScreenColumns;
    ioctl(master_, TIOCSWINSZ, &size);
    termios mode{};
    if (tcgetattr(slave_, &mode) == 0) {
      // With ICANON off, VMIN 1 and VTIME 0 let a read return once one byte is there. Without
      // ICRNL, Enter arrives as CR (13); without IXON, Ctrl-S and Ctrl-Q reach the program.
      mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
      mode.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL);
      mode.c_cc[VMIN] = 1;
      mode.c_cc[VTIME] = 0;
      tcsetattr(slave_, TCSANOW, &mode);
    }
    service_.AttachProgram(master_);
    attached_ = true;
    return "";
  }

  const std::string& path() const { return path_; }

 private:
  ConsoleService& service_;
  int master_ = -1;
  int slave_ = -1;
  bool attached_ = false;
  std::string path_;
};

}  // namespace

PtyProgramRunner::PtyProgramRunner(std::string program_name, ConsoleService& service,
                                   Screen& screen)
    : program_name_(std::move(program_name)), service_(service), screen_(screen) {}

void PtyProgramRunner::Run(const std::string& name) {
  std::string error;
  {
    ProgramTerminal terminal(service_);
    error = terminal.Open();
    if (error.empty()) error = RunChildProgram(name, terminal.path(), watch_);
  }
  // The block above has ended, so the terminal is detached and closed before this line is printed.
  if (!error.empty()) screen_.PrintLine(program_name_ + ": " + name + ": cannot start: " + error);
}

void PtyProgramRunner::WatchWhileRunning(int fd, std::function<void()> check) {
  watch_ = {fd, std::move(check)};
}

}  // namespace brellix
