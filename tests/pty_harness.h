// A door directory on a bench: runs a built Brellix program the way a BBS would, with both
// parties on pseudo-terminals, for the end-to-end tests and the benchmarks.
//
// Harness gives each run a scratch directory of its own (removed with the harness), the
// caller's line as a pseudo-terminal whose slave is linked as COM1 in that directory, and the
// SysOp's terminal as a second pseudo-terminal that becomes the program's controlling terminal
// and its stdin, stdout and stderr. The harness keeps a descriptor of each slave open itself,
// so the line's settings can be read before and after a run and the terminals stay up when the
// program closes them.
//
// A BBS of today hands the door its caller differently (CallerSeat): on standard input, output
// and error, the caller's pseudo-terminal being the program's controlling terminal (it starts
// cooked with echo, as a new pseudo-terminal does); or on a socket the program inherits as
// descriptor `socket_fd`, its standard input and output on /dev/null and its standard error on
// the SysOp's terminal (which nobody should write to then). The caller's side then talks
// through the other end of the socket; HangUpCaller closes it. A standard I/O seat whose
// `controlling_terminal` is false leaves the program without a controlling terminal (a BBS that
// hands over a pseudo-terminal it did not make the door's own), so a hang-up there reaches the
// program only as the end of its input, never as SIGHUP.
//
// Everything that waits is bounded: Expect* and WaitExit give up after their timeout (WaitExit
// then kills the program's whole process group and reports the timeout). While waiting, and
// while sending, both terminals are drained into the transcripts, so a program that writes a
// lot never blocks on a full terminal. Nothing here asserts; the tests decide.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brellix::e2e {

using std::chrono::milliseconds;

inline constexpr milliseconds kDefaultWait{5000};

// How a run ended.
struct ExitResult {
  bool timed_out = false;  // still running at the deadline, then killed
  bool signaled = false;   // ended by a signal
  int status = -1;         // exit status, or the signal number when signaled

  bool ExitedWith(int code) const { return !timed_out && !signaled && status == code; }
  std::string Describe() const;
};

// One side of a pseudo-terminal: the master that the harness talks through, the slave that
// the program opens, and the transcript of what the program wrote.
struct Terminal {
  int master = -1;
  int slave = -1;  // held by the harness
  std::string slave_path;
  std::string output;      // every byte the program wrote, in order
  std::size_t cursor = 0;  // where the next Expect starts looking
  bool open = false;       // master still open (false after a hang-up)
  // A caller on a socket reads as a telnet client that has already agreed everything with its
  // BBS: the door's option commands go to `negotiation`, not `output`, and IAC IAC is 255.
  bool telnet = false;
  std::string negotiation;
  std::string command;  // a command cut off at the end of a read
};

struct CallerSeat {
  enum Kind { kCom1, kStdio, kSocket };
  Kind kind = kCom1;
  int socket_fd = 5;                 // for kSocket
  bool controlling_terminal = true;  // for kStdio
};

class Harness {
 public:
  Harness();  // scratch directory, both terminals, COM1 linked; check ok()
  ~Harness();
  Harness(const Harness&) = delete;
  Harness& operator=(const Harness&) = delete;

  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }
  const std::string& dir() const { return dir_; }

  // Files in the scratch directory, written with exactly these bytes.
  void WriteFile(const std::string& name, std::string_view bytes, mode_t mode = 0644);
  std::optional<std::string> ReadFile(const std::string& name) const;
  std::vector<std::string> ListDir() const;  // sorted names
  void MakeDir(const std::string& name);
  void Remove(const std::string& name);

  // The device behind COM1 (/dev/pts/N).
  const std::string& CallerDevice() const { return caller_.slave_path; }

  // The caller's line as the program left it: read through the harness's own slave descriptor.
  termios CallerSettings() const;
  void SetCallerSettings(const termios& settings);
  // The SysOp's terminal likewise.
  termios SysopSettings() const;

  // Starts `program` (a path) in the scratch directory with `args` after its name, SDL's sound
  // on the dummy driver. Returns false if it could not be started.
  bool Start(const std::string& program, const std::vector<std::string>& args = {},
             CallerSeat seat = {});
  // Sets `name` to `value` for the programs started after it, over SDL's dummy driver and the
  // test's own environment.
  void SetEnvironment(const std::string& name, const std::string& value);
  pid_t pid() const { return pid_; }

  // Bytes typed by the caller (to the line) or by the SysOp (to the terminal).
  bool SendCaller(std::string_view bytes, milliseconds timeout = kDefaultWait);
  bool SendKeys(std::string_view bytes, milliseconds timeout = kDefaultWait);

  // Waits until `needle` appears in what the caller received (or what the SysOp's terminal
  // showed) past the side's cursor, and moves the cursor behind it.
  bool ExpectCaller(std::string_view needle, milliseconds timeout = kDefaultWait);
  bool ExpectSysop(std::string_view needle, milliseconds timeout = kDefaultWait);

  // Drains both terminals until neither has produced anything for `quiet`, at most `timeout`.
  void Settle(milliseconds quiet = milliseconds(150), milliseconds timeout = kDefaultWait);

  // Waits until the program's main thread sleeps waiting for input (poll or select), so that a
  // key sent now is not thrown away by a line input that has yet to begin. Reads the thread's
  // wait channel from /proc. Returns false if it never got there within `timeout`.
  bool WaitUntilWaiting(milliseconds timeout = kDefaultWait);

  // Sends `signal` to the program.
  void Signal(int signal);
  // True while the program has not ended (it is not waited for).
  bool Running();

  // The caller hangs up: the line's master is closed.
  void HangUpCaller();

  // Waits for the program to end (draining both terminals meanwhile); on timeout kills it.
  ExitResult WaitExit(milliseconds timeout = kDefaultWait);

  const std::string& CallerOutput() const { return caller_.output; }
  // The telnet commands the door sent a caller on a socket, in order.
  const std::string& CallerNegotiation() const { return caller_.negotiation; }
  // Where the last ExpectCaller's match ended.
  std::size_t CallerCursor() const { return caller_.cursor; }
  const std::string& SysopOutput() const { return sysop_.output; }
  // The SysOp's screen as text: terminal control sequences and CRs taken out.
  std::string SysopText() const;

  // Reads whatever is waiting on either terminal, waiting at most `timeout` for something.
  // Returns true if anything arrived.
  bool Pump(milliseconds timeout);

 private:
  bool Expect(Terminal& side, std::string_view needle, milliseconds timeout);
  void Take(Terminal& side, std::string_view bytes);
  bool Send(Terminal& side, std::string_view bytes, milliseconds timeout);
  void KillAndReap();

  bool ok_ = false;
  std::string error_;
  std::string dir_;
  Terminal caller_;
  Terminal sysop_;
  std::vector<std::pair<std::string, std::string>> environment_;
  int spare_master_ = -1;  // the caller's pty master while the caller is on a socket
  pid_t pid_ = -1;
  bool reaped_ = false;
  ExitResult result_;
};

// Strips terminal control sequences (CSI ... final byte, OSC, lone ESC pairs) and CRs.
std::string PlainText(std::string_view terminal_output);

// The visible text between two markers of a transcript, for readable failure messages.
std::string Printable(std::string_view bytes);

}  // namespace brellix::e2e
