/*
 * Drives a program from a test through two terminals, single-threaded and by polling. The
 * constructor prepares the terminals and directory, Start forks the program, and the Expect, Send
 * and Wait calls then loop around Pump, which reads both masters and passes the bytes to Take for
 * the transcripts. Output is collected while one of these calls runs, since no thread reads in the
 * background. The pid, the reaped flag and the stored result are shared by Running, WaitExit and
 * KillAndReap, so that the exit status is collected once.
 */
#include "tests/pty_harness.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace brellix::e2e {
namespace {

using Clock = std::chrono::steady_clock;

// Clamped at 0 because poll takes a negative timeout as "wait forever". A part of a millisecond is
// cut off, so 0.9 ms left gives 0.
int MillisLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

// On failure the descriptors opened so far stay in `t` for CloseTerminal to release. `open` is set
// last, so Pump ignores a terminal that was only half set up.
bool OpenTerminal(Terminal& t, std::string& error) {
  t.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (t.master < 0 || grantpt(t.master) != 0 || unlockpt(t.master) != 0) {
    error = std::string("posix_openpt: ") + std::strerror(errno);
    return false;
  }
  // ptsname_r, not ptsname: harnesses are made on several threads at once, and ptsname's one
  // static buffer would hand a caller another harness's terminal.
  char name[64];
  // ptsname_r returns its error number, so the message is built from that value and not from
  // errno.
  if (const int failed = ptsname_r(t.master, name, sizeof name); failed != 0) {
    error = std::string("ptsname_r: ") + std::strerror(failed);
    return false;
  }
  t.slave_path = name;
  // O_NOCTTY stops the test process from taking this as its own controlling terminal, and
  // O_CLOEXEC keeps the harness's copy out of the started program.
  t.slave = open(t.slave_path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (t.slave < 0) {
    error = "open " + t.slave_path + ": " + std::strerror(errno);
    return false;
  }
  // With a non-blocking master, a write to a full terminal returns EAGAIN, which lets Send drain
  // output and try again instead of hanging.
  fcntl(t.master, F_SETFL, fcntl(t.master, F_GETFL) | O_NONBLOCK);
  winsize size = {};
  size.ws_row = 25;
  size.ws_col = 80;
  ioctl(t.master, TIOCSWINSZ, &size);
  t.open = true;
  return true;
}

// Also handles a terminal that never opened or was hung up: descriptors of -1 are skipped, and
// resetting them makes a second call harmless.
void CloseTerminal(Terminal& t) {
  if (t.master >= 0) close(t.master);
  if (t.slave >= 0) close(t.slave);
  t.master = t.slave = -1;
  t.open = false;
}

}  // namespace

std::string ExitResult::Describe() const {
  if (timed_out) return "still running at the deadline (killed)";
  if (signaled) return "killed by signal " + std::to_string(status);
  return "exit status " + std::to_string(status);
}

// Each failing step returns early with error_ set and ok_ still false, which makes Start refuse.
// The destructor still cleans up whatever was made.
Harness::Harness() {
  char pattern[] = "/tmp/brellix-e2e-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    error_ = std::string("mkdtemp: ") + std::strerror(errno);
    return;
  }
  dir_ = pattern;
  if (!OpenTerminal(caller_, error_) || !OpenTerminal(sysop_, error_)) return;
  // The caller's line starts in the state a fresh serial device has: cooked, echoing. A door
  // that forgets to put it back leaves it raw, which the tests see.
  if (symlink(caller_.slave_path.c_str(), (dir_ + "/COM1").c_str()) != 0) {
    error_ = std::string("symlink COM1: ") + std::strerror(errno);
    return;
  }
  ok_ = true;
}

// The program is killed before its directory is removed, so it cannot go on creating files there
// during the removal.
Harness::~Harness() {
  KillAndReap();
  if (spare_master_ >= 0) close(spare_master_);
  CloseTerminal(caller_);
  CloseTerminal(sysop_);
  if (!dir_.empty()) {
    std::error_code ignored;
    // Read-only files and directories made by a test must not survive it.
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(dir_, ignored);
  }
}

// The chmod sets the mode exactly, whatever the umask took away when the file was created.
void Harness::WriteFile(const std::string& name, std::string_view bytes, mode_t mode) {
  const std::string path = dir_ + "/" + name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  chmod(path.c_str(), mode);
}

// A file that cannot be opened gives nullopt, while an empty one gives an empty string, so a test
// can tell the two apart.
std::optional<std::string> Harness::ReadFile(const std::string& name) const {
  std::ifstream in(dir_ + "/" + name, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

std::vector<std::string> Harness::ListDir() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no defined order; sorting lets tests compare the list directly.
  std::sort(names.begin(), names.end());
  return names;
}

void Harness::MakeDir(const std::string& name) { mkdir((dir_ + "/" + name).c_str(), 0755); }

void Harness::Remove(const std::string& name) {
  std::error_code ignored;
  std::filesystem::remove_all(dir_ + "/" + name, ignored);
}

termios Harness::CallerSettings() const {
  termios settings = {};
  tcgetattr(caller_.slave, &settings);
  return settings;
}

void Harness::SetCallerSettings(const termios& settings) {
  tcsetattr(caller_.slave, TCSANOW, &settings);
}

termios Harness::SysopSettings() const {
  termios settings = {};
  tcgetattr(sysop_.slave, &settings);
  return settings;
}

void Harness::SetEnvironment(const std::string& name, const std::string& value) {
  environment_.emplace_back(name, value);
}

// A harness runs one program: pid_ keeps its value after the program ends, so a second Start
// returns false. True means that the fork worked. A failure in the child shows up later as an exit
// status, 126 for its set-up and 127 for execve.
bool Harness::Start(const std::string& program, const std::vector<std::string>& args,
                    CallerSeat seat) {
  if (!ok_ || pid_ > 0) return false;
  int door_end = -1;
  if (seat.kind == CallerSeat::kSocket) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return false;
    // Only the harness's end becomes non-blocking. The door's end is a separate open file and
    // keeps blocking reads and writes.
    fcntl(pair[1], F_SETFL, fcntl(pair[1], F_GETFL) | O_NONBLOCK);
    // The socket takes the place of the master, so Pump, Send and HangUpCaller need no special
    // case. The real master is parked here for the destructor to close.
    spare_master_ = caller_.master;
    caller_.master = pair[1];
    caller_.telnet = true;
    door_end = pair[0];
  }
  std::vector<std::string> argv_strings = {program};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  // These pointers refer into argv_strings, which must not change or go away before execve. The
  // same holds for envp and env_strings below.
  std::vector<char*> argv;
  for (auto& s : argv_strings) argv.push_back(s.data());
  argv.push_back(nullptr);
  const std::string sysop_path = sysop_.slave_path;
  const std::string caller_path = caller_.slave_path;
  // The environment is built before the fork: no sound device in tests, a plain terminal,
  // unless the test set its own; then the test's environment.
  std::vector<std::string> env_strings;
  for (const auto& [name, value] : environment_) env_strings.push_back(name + "=" + value);
  for (const char* fixed : {"SDL_AUDIODRIVER=dummy", "TERM=xterm"}) env_strings.push_back(fixed);
  for (char** e = environ; *e != nullptr; ++e) env_strings.emplace_back(*e);
  std::vector<std::string> seen;
  // The first entry for a name wins, so the order of the three loops above sets the priority. With
  // TERM=ansi set by the test, both TERM=xterm and the inherited TERM are dropped.
  std::erase_if(env_strings, [&seen](const std::string& entry) {
    const std::string name = entry.substr(0, entry.find('='));
    if (std::find(seen.begin(), seen.end(), name) != seen.end()) return true;
    seen.push_back(name);
    return false;
  });
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);

  pid_ = fork();
  if (pid_ < 0) return false;
  if (pid_ == 0) {
    // Only async-signal-safe calls from here on: the test process may have threads.
    setsid();
    if (seat.kind == CallerSeat::kSocket) {
      const int null = open("/dev/null", O_RDWR);
      const int log = open(sysop_path.c_str(), O_RDWR | O_NOCTTY);
      if (null < 0 || log < 0) _exit(126);
      // dup2 onto the same number does nothing and would leave close-on-exec set, so the flag is
      // cleared by hand. In the other branch the copy made by dup2 starts without it.
      if (door_end == seat.socket_fd) {
        fcntl(door_end, F_SETFD, 0);
      } else {
        dup2(door_end, seat.socket_fd);
      }
      dup2(null, 0);
      dup2(null, 1);
      dup2(log, 2);
      if (null > 2 && null != seat.socket_fd) close(null);
      if (log > 2 && log != seat.socket_fd) close(log);
    } else {
      const std::string& path = seat.kind == CallerSeat::kStdio ? caller_path : sysop_path;
      const bool controlling = seat.kind != CallerSeat::kStdio || seat.controlling_terminal;
      const int tty = open(path.c_str(), controlling ? O_RDWR : O_RDWR | O_NOCTTY);
      if (tty < 0) _exit(126);
      // This works because setsid has made the child a session leader with no terminal yet.
      if (controlling) ioctl(tty, TIOCSCTTY, 0);
      dup2(tty, 0);
      dup2(tty, 1);
      dup2(tty, 2);
      if (tty > 2) close(tty);
    }
    if (chdir(dir_.c_str()) != 0) _exit(126);
    // An ignored signal stays ignored across execve, so without this a test process that ignores
    // SIGPIPE would pass that on to the program.
    signal(SIGPIPE, SIG_DFL);
    execve(program.c_str(), argv.data(), envp.data());
    // _exit skips the exit handlers and stdio buffers copied from the test process, which would
    // otherwise run or be written twice.
    _exit(127);
  }
  // While the parent held a copy of the door's end, the harness's end would never report that the
  // program had closed the socket.
  if (door_end >= 0) close(door_end);
  reaped_ = false;
  return true;
}

// Splits a socket's bytes into text and telnet commands, one byte at a time. An unfinished command
// waits in `command`, so one that is cut between two reads is still recognised.
void Harness::Take(Terminal& side, std::string_view bytes) {
  if (!side.telnet) {
    side.output.append(bytes);
    return;
  }
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (side.command.empty()) {
      if (byte == 255) {
        side.command += c;
      } else {
        side.output += c;
      }
      continue;
    }
    side.command += c;
    if (side.command.size() == 2 && byte == 255) {
      side.output += c;
      // Codes 251 to 254 carry an option byte, and lower ones end here. So 255 253 1 is moved
      // after its third byte and 255 241 after its second.
      side.command.clear();
    } else if (side.command.size() == 3 || (side.command.size() == 2 && (byte < 251))) {
      side.negotiation += side.command;
      side.command.clear();
    }
  }
}

// False means that no bytes were read, not that the whole timeout passed: a hung-up side wakes
// poll at once with nothing to read, and a signal can interrupt it.
bool Harness::Pump(milliseconds timeout) {
  pollfd fds[2];
  Terminal* sides[2];
  nfds_t count = 0;
  for (Terminal* t : {&caller_, &sysop_}) {
    if (!t->open) continue;
    fds[count] = {t->master, POLLIN, 0};
    sides[count++] = t;
  }
  if (count == 0) return false;
  const int ready = poll(fds, count, static_cast<int>(timeout.count()));
  if (ready <= 0) return false;
  bool got = false;
  for (nfds_t i = 0; i < count; ++i) {
    if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
    char buffer[65536];
    // One read per side and call; anything beyond the buffer waits for the next Pump.
    const ssize_t n = read(sides[i]->master, buffer, sizeof buffer);
    if (n > 0) {
      Take(*sides[i], std::string_view(buffer, static_cast<std::size_t>(n)));
      got = true;
    }
  }
  return got;
}

// The transcript is searched before the clock is checked, so text that has already arrived is
// found even with a zero timeout. A match of 3 bytes at offset 10 moves the cursor to 13; a
// failure leaves it where it was.
bool Harness::Expect(Terminal& side, std::string_view needle, milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    const auto found = side.output.find(needle, side.cursor);
    if (found != std::string::npos) {
      side.cursor = found + needle.size();
      return true;
    }
    if (Clock::now() >= deadline) return false;
    Pump(milliseconds(std::min(MillisLeft(deadline), 50)));
  }
}

bool Harness::ExpectCaller(std::string_view needle, milliseconds timeout) {
  return Expect(caller_, needle, timeout);
}

bool Harness::ExpectSysop(std::string_view needle, milliseconds timeout) {
  return Expect(sysop_, needle, timeout);
}

// Writes may be partial, so the sent part is cut off the front and the loop goes on. After a false
// return, some of the bytes may already have reached the program.
bool Harness::Send(Terminal& side, std::string_view bytes, milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!bytes.empty()) {
    if (!side.open) return false;
    const ssize_t n = write(side.master, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
    if (Clock::now() >= deadline) return false;
    // The terminal's input is full: let the program read, and keep its output flowing.
    pollfd out = {side.master, POLLOUT, 0};
    // If there is room again, the write is retried at once. Otherwise output is drained, since a
    // program stuck writing would not get round to reading its input.
    if (poll(&out, 1, 0) == 0) Pump(milliseconds(5));
  }
  return true;
}

bool Harness::SendCaller(std::string_view bytes, milliseconds timeout) {
  return Send(caller_, bytes, timeout);
}

bool Harness::SendKeys(std::string_view bytes, milliseconds timeout) {
  return Send(sysop_, bytes, timeout);
}

// Every arrival starts the quiet period afresh, because the loop ends at the first Pump that
// brings nothing.
void Harness::Settle(milliseconds quiet, milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (Clock::now() < deadline) {
    if (!Pump(milliseconds(std::min<int>(MillisLeft(deadline), static_cast<int>(quiet.count())))))
      return;
  }
}

bool Harness::WaitUntilWaiting(milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  const std::string wchan_path = "/proc/" + std::to_string(pid_) + "/wchan";
  for (;;) {
    std::ifstream in(wchan_path);
    std::string wchan;
    std::getline(in, wchan);
    if (wchan.find("poll") != std::string::npos || wchan.find("select") != std::string::npos)
      return true;
    if (!Running() || Clock::now() >= deadline) return false;
    if (!in || wchan.empty() || wchan == "0") {
      // A kernel that hides wait channels: a quiet moment is the best sign there is.
      Settle(milliseconds(100), milliseconds(MillisLeft(deadline)));
      return Running();
    }
    Pump(milliseconds(1));
  }
}

// Once the program is reaped its pid may belong to another process, so no signal is sent.
void Harness::Signal(int signal) {
  if (pid_ > 0 && !reaped_) kill(pid_, signal);
}

// Does not block, but does reap a program that has ended. The status can be fetched only once, so
// it is stored here for a later WaitExit.
bool Harness::Running() {
  if (pid_ <= 0 || reaped_) return false;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
  reaped_ = true;
  result_.signaled = WIFSIGNALED(status);
  result_.status = result_.signaled ? WTERMSIG(status) : WEXITSTATUS(status);
  return false;
}

// The transcript stays readable. Clearing `open` makes Pump skip this side and Send fail, and the
// -1 prevents a second close in the destructor.
void Harness::HangUpCaller() {
  if (caller_.master >= 0) close(caller_.master);
  caller_.master = -1;
  caller_.open = false;
}

// If Running has already reaped the program, the loop is skipped and the stored result returned.
// Without a started program the result is the default one, with status -1.
ExitResult Harness::WaitExit(milliseconds timeout) {
  if (pid_ <= 0) return result_;
  const auto deadline = Clock::now() + timeout;
  while (!reaped_) {
    int status = 0;
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      reaped_ = true;
      result_.timed_out = false;
      result_.signaled = WIFSIGNALED(status);
      result_.status = result_.signaled ? WTERMSIG(status) : WEXITSTATUS(status);
      break;
    }
    if (Clock::now() >= deadline) {
      KillAndReap();
      // KillAndReap discards the status of the kill, so the result reports a timeout and not a
      // signal.
      result_ = ExitResult{};
      result_.timed_out = true;
      break;
    }
    if (!Pump(milliseconds(std::min(MillisLeft(deadline), 10)))) {
      // Nothing to read and the program still running: a short nap, bounded by the deadline.
      usleep(1000);
    }
  }
  // What the program wrote just before it ended may still be on its way through the terminal.
  Settle(milliseconds(50), milliseconds(1000));
  return result_;
}

// setsid gave the child a process group numbered like its pid, so the negative pid reaches its
// children too. The second kill covers a child that has not got as far as setsid, when that group
// does not exist yet.
void Harness::KillAndReap() {
  if (pid_ <= 0 || reaped_) return;
  kill(-pid_, SIGKILL);
  kill(pid_, SIGKILL);
  int status = 0;
  waitpid(pid_, &status, 0);
  reaped_ = true;
}

std::string Harness::SysopText() const { return PlainText(sysop_.output); }

// Turns "\x1b[1;31mHi\r\n" into "Hi\n". Each branch leaves `i` on the last byte it consumed, and
// the loop's increment steps past it. A sequence cut off at the end is dropped.
std::string PlainText(std::string_view out) {
  std::string text;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const char c = out[i];
    if (c == '\r') continue;
    if (c != '\x1b') {
      text += c;
      continue;
    }
    if (i + 1 >= out.size()) break;
    const char kind = out[i + 1];
    if (kind == '[') {  // CSI: parameters and intermediates, then one final byte 0x40-0x7E
      std::size_t j = i + 2;
      while (j < out.size() && !(out[j] >= 0x40 && out[j] <= 0x7e)) ++j;
      i = j;
    } else if (kind == ']') {  // OSC: up to BEL or ESC backslash
      std::size_t j = i + 2;
      while (j < out.size() && out[j] != '\a' && !(out[j] == '\x1b')) ++j;
      // ESC backslash is two bytes, so `i` must land on the backslash; BEL is a single byte.
      i = (j < out.size() && out[j] == '\x1b') ? j + 1 : j;
    } else {
      i += 1;
    }
  }
  return text;
}

// Backslashes are doubled so that a literal "\x1b" in the text cannot be mistaken for an escaped
// ESC byte. A newline is shown as \n followed by a real line break, which keeps long transcripts
// readable.
std::string Printable(std::string_view bytes) {
  std::string shown;
  // The unsigned type matters: a negative char would print as ffffffe9 instead of e9.
  for (unsigned char c : bytes) {
    if (c == '\\') {
      shown += "\\\\";
    } else if (c >= 32 && c < 127) {
      shown += static_cast<char>(c);
    } else if (c == '\n') {
      shown += "\\n\n";
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      shown += hex;
    }
  }
  return shown;
}

}  // namespace brellix::e2e
