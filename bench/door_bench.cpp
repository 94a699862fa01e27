// door_bench: how the door behaves on a real line, in figures, beside a floor.
//
//   door_bench [--rounds N] [--many M] [--start-only] [--traces DIR] [CALLDOOR [ECHO_FLOOR]]
//   door_bench --help
//
// Runs the door in scratch door directories over pseudo-terminals with the caller on the serial
// line (a pseudo-terminal linked as COM1), on standard I/O (calldoor --stdio, the
// pseudo-terminal as the door's standard input, output and error, as a BBS starts it) and on a
// socket (calldoor --socket 5), and beside them two floors: echo_floor, the least a program can
// do on the same line (exec, open the line, one byte out, then one read and one write per key),
// on COM1 and on the socket; the socket line is measured against the socket floor, the others
// against the pseudo-terminal's. N rounds (5 unless given), the order rotated each round, so a
// busy moment of the machine falls on all of them alike; then, for each, over all rounds:
//   - start to the first byte reaching the caller (8 starts a round);
//   - caller keystroke to echo, median and p99, with keys back to back (100 a round, each sent
//     the moment the program sleeps waiting for it), 5 ms apart (100) and 100 ms apart (20);
//   - CPU time per key (/proc/PID/task/TID/schedstat, all threads) with keys 5 ms apart;
//   - resident memory (VmRSS), threads and descriptors at the prompt (a fresh program a round);
//   - CPU time and wake-ups (context switches of all its threads) while it waits at the prompt
//     (2 s a round);
// and once: system calls per key (strace -f -c attached at the prompt, 50 keys 5 ms apart) and
// from exec to the first byte to the caller (strace -f from the start), when strace is
// installed; the proportional set size (Pss of /proc/PID/smaps_rollup) per program with M (128
// unless given) of them at their prompts at once; on the caller's lines (standard I/O, a socket) a
// 64 KiB paste at the prompt (the line takes 32767 bytes of it) and one of 64 KiB of lines in chat,
// the time to the last echoed byte and the bytes of the echo lost (which must be 0); and the start
// of the door when its first act rewrites PAGE.DAT. Every figure is printed with its ratio to its
// floor's, and the load average before and after, since a busy machine moves all of them.
// The programs are the ones this tree builds unless paths are given. --traces DIR keeps the
// strace output of the start (DIR/NAME.start) and of the keys (DIR/NAME.keys).
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/door_directory.h"
#include "tests/pty_harness.h"

namespace {

using brellix::e2e::CallerSeat;
using brellix::e2e::Harness;
using brellix::e2e::kPrompt;
using brellix::e2e::LayOutDoor;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// One program on the line: the door started one way, or the floor.
struct Subject {
  const char* name;
  std::string program;
  std::vector<std::string> args;
  CallerSeat seat;
  bool floor = false;
  std::size_t baseline = 0;  // the floor its figures are divided by
  std::string prompt() const { return floor ? ">" : std::string(kPrompt); }
};

// What the rounds gathered for one subject.
struct Figures {
  std::vector<double> start_us;
  std::vector<double> echo_us[3];  // keys back to back, 5 ms apart, 100 ms apart
  long long key_nanos = 0;         // CPU time over the keys 5 ms apart
  long keys_5ms = 0;
  double calls_per_key = -1;
  double calls_to_first_byte = -1;
  std::vector<double> rss_kb;
  std::vector<double> threads;
  std::vector<double> descriptors;
  double idle_seconds = 0;
  long long idle_nanos = 0;
  long idle_switches = 0;
  double pss_kb = -1;
};

double Micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

double Percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[index];
}

// Voluntary and involuntary context switches summed over every thread of the process.
long ContextSwitches(pid_t pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  long total = 0;
  DIR* dir = opendir(tasks.c_str());
  if (dir == nullptr) return -1;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream status(tasks + "/" + entry->d_name + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.starts_with("voluntary_ctxt_switches:") ||
          line.starts_with("nonvoluntary_ctxt_switches:")) {
        total += std::stol(line.substr(line.find(':') + 1));
      }
    }
  }
  closedir(dir);
  return total;
}

// Nanoseconds on a CPU, summed over every thread (/proc/PID/task/TID/schedstat, first field):
// finer than the clock ticks of /proc/PID/stat.
long long RunNanos(pid_t pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  long long total = 0;
  DIR* dir = opendir(tasks.c_str());
  if (dir == nullptr) return -1;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream schedstat(tasks + "/" + entry->d_name + "/schedstat");
    long long nanos = 0;
    if (schedstat >> nanos) total += nanos;
  }
  closedir(dir);
  return total;
}

int CountEntries(const std::string& dir) {
  int count = 0;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return 0;
  while (dirent* entry = readdir(d)) count += entry->d_name[0] != '.';
  closedir(d);
  return count;
}

int Threads(pid_t pid) { return CountEntries("/proc/" + std::to_string(pid) + "/task"); }
int Descriptors(pid_t pid) { return CountEntries("/proc/" + std::to_string(pid) + "/fd"); }

// The Pss line of /proc/PID/smaps_rollup, in kB: the pages of the process, the shared ones
// divided among the processes that map them.
long ProportionalKb(pid_t pid) {
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string line;
  while (std::getline(rollup, line)) {
    if (line.starts_with("Pss:")) return std::stol(line.substr(4));
  }
  return -1;
}

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// VmRSS of /proc/PID/status, in kB.
long ResidentKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  return -1;
}

// The shared objects mapped into the process (/proc/PID/maps), by file name.
std::set<std::string> MappedLibraries(pid_t pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::set<std::string> names;
  std::string line;
  while (std::getline(maps, line)) {
    const auto slash = line.find('/');
    if (slash == std::string::npos) continue;
    const std::string path = line.substr(slash);
    const std::string name = path.substr(path.rfind('/') + 1);
    if (name.find(".so") != std::string::npos) names.insert(name);
  }
  return names;
}

// Waits until the program sleeps waiting for the caller: the door's thread in its poll (the
// harness knows that wait), the floor's only thread anywhere in the kernel (its one read).
bool WaitUntilWaiting(Harness& h, const Subject& s) {
  if (!s.floor) return h.WaitUntilWaiting();
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  const std::string path = "/proc/" + std::to_string(h.pid()) + "/wchan";
  while (Clock::now() < deadline) {
    std::ifstream in(path);
    std::string wchan;
    std::getline(in, wchan);
    if (!wchan.empty() && wchan != "0") return true;
    h.Pump(milliseconds(1));
  }
  return false;
}

bool StartAtPrompt(Harness& h, const Subject& s) {
  LayOutDoor(h, "YES");
  return h.Start(s.program, s.args, s.seat) && h.ExpectCaller(s.prompt()) && WaitUntilWaiting(h, s);
}

void Goodbye(Harness& h, const Subject& s) {
  if (s.floor) {
    h.HangUpCaller();
    h.WaitExit();
    return;
  }
  h.WaitUntilWaiting();
  h.SendCaller("\r");
  h.ExpectCaller(kPrompt);
  h.WaitUntilWaiting();
  h.SendCaller("6");
  h.ExpectCaller("6");
  h.SendCaller("\r");
  h.WaitExit();
}

// Start to the first byte reaching the caller, `starts` times. `page_dat` is what PAGE.DAT holds
// at the start: "YES" CR LF, which the door's rewrite leaves as it is, or "YES" alone, which it
// changes.
bool StartToFirstByte(const Subject& s, int starts, const std::string& page_dat,
                      std::vector<double>& micros) {
  for (int run = 0; run < starts; ++run) {
    Harness h;
    if (!h.ok()) return false;
    LayOutDoor(h, "YES");
    h.WriteFile("PAGE.DAT", page_dat);
    const auto start = Clock::now();
    if (!h.Start(s.program, s.args, s.seat)) return false;
    while (h.CallerOutput().empty() && Clock::now() - start < std::chrono::seconds(5)) {
      h.Pump(milliseconds(100));
    }
    if (h.CallerOutput().empty()) return false;
    micros.push_back(Micros(Clock::now() - start));
    if (!h.ExpectCaller(s.prompt())) return false;
    Goodbye(h, s);
  }
  return true;
}

// `keys` keystrokes, each `gap` after the echo of the one before and sent once the program waits
// for it (keys sent before the line input begins are thrown away, as they are from any caller),
// each timed to its echo into `micros` when given.
bool TypeKeys(Harness& h, const Subject& s, int keys, milliseconds gap,
              std::vector<double>* micros) {
  const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  for (int i = 0; i < keys; ++i) {
    const std::string key(1, letters[static_cast<std::size_t>(i) % letters.size()]);
    if (gap.count() > 0) std::this_thread::sleep_for(gap);
    if (!WaitUntilWaiting(h, s)) return false;
    const auto sent = Clock::now();
    if (!h.SendCaller(key) || !h.ExpectCaller(key)) return false;
    if (micros != nullptr) micros->push_back(Micros(Clock::now() - sent));
  }
  return true;
}

// The system calls strace counted, from the "total" line of its -c summary in `path`.
long SummaryTotal(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  long total = -1;
  while (std::getline(in, line)) {
    if (line.find(" total") == std::string::npos) continue;
    std::istringstream fields(line);
    std::string word;
    std::vector<std::string> words;
    while (fields >> word) words.push_back(word);
    // "100.00  0.000123  4  31  2  total": the calls column is the fourth.
    if (words.size() >= 5) total = std::atol(words[3].c_str());
  }
  return total;
}

bool Traced(pid_t pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = opendir(tasks.c_str());
  if (dir == nullptr) return false;
  bool all = true;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream status(tasks + "/" + entry->d_name + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.starts_with("TracerPid:")) all = all && std::stol(line.substr(10)) != 0;
    }
  }
  closedir(dir);
  return all;
}

// System calls per key with keys 5 ms apart: strace -f -c attached to a program at its prompt
// over `keys` keys (the call cut by the attach counts too, a fraction of one per key); with
// `keep` the calls themselves, with the summary after them, are copied there.
double CallsPerKey(const std::string& strace, const Subject& s, int keys, const std::string& keep) {
  Harness h;
  if (!h.ok() || !StartAtPrompt(h, s)) return -1;
  h.Settle();
  const std::string out = h.dir() + "/.strace-keys";
  const std::string pid = std::to_string(h.pid());
  const pid_t tracer = fork();
  if (tracer == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 1);
    dup2(null, 2);
    execl(strace.c_str(), strace.c_str(), "-f", keep.empty() ? "-c" : "-C", "-o", out.c_str(), "-p",
          pid.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  while (!Traced(h.pid()) && Clock::now() < deadline) h.Pump(milliseconds(1));
  std::this_thread::sleep_for(milliseconds(50));
  const bool typed = TypeKeys(h, s, keys, milliseconds(5), nullptr);
  kill(tracer, SIGINT);
  int status = 0;
  waitpid(tracer, &status, 0);
  Goodbye(h, s);
  if (!keep.empty()) std::ofstream(keep) << std::ifstream(out).rdbuf();
  const long total = SummaryTotal(out);
  return typed && total >= 0 ? static_cast<double>(total) / keys : -1;
}

// System calls from the exec of the program to its first write to the caller, strace -f from
// the start; the trace is copied to `keep` when that is given.
double CallsToFirstByte(const std::string& strace, const Subject& s, const std::string& keep) {
  Harness h;
  if (!h.ok()) return -1;
  LayOutDoor(h, "YES");
  const std::string out = h.dir() + "/.strace-start";
  std::vector<std::string> args = {"-f", "-o", out, s.program};
  args.insert(args.end(), s.args.begin(), s.args.end());
  if (!h.Start(strace, args, s.seat) || !h.ExpectCaller(s.prompt())) return -1;
  h.Settle();
  h.HangUpCaller();
  h.WaitExit();
  if (!keep.empty()) {
    std::ofstream(keep) << std::ifstream(out).rdbuf();
  }
  // The line's descriptors: the one the program was given, and one it opens on the line
  // (COM1 on the serial line; standard output opened anew on standard I/O).
  std::set<std::string> line_fds;
  if (s.seat.kind == CallerSeat::kStdio) line_fds.insert("1");
  if (s.seat.kind == CallerSeat::kSocket) line_fds.insert(std::to_string(s.seat.socket_fd));
  const std::regex opened(R"re(open(at)?\(.*"(COM1|/proc/self/fd/1)".*\) = (\d+))re");
  const std::regex sent(R"re(\b(write|writev|send|sendto|sendmsg)\((\d+),)re");
  // The line moved to another descriptor (the socket taken off its inherited number) is still
  // the line; a closed number may be reused for something else.
  const std::regex moved(R"re(\b(fcntl\((\d+), F_DUPFD(_CLOEXEC)?,.*|dup\((\d+)\)) = (\d+))re");
  const std::regex closed(R"re(^\d+ +close\((\d+)\) += 0)re");
  std::ifstream in(out);
  std::string line;
  long calls = 0;
  bool exec_seen = false;
  while (std::getline(in, line)) {
    // The first execve is the program's own; the "resumed" half of a call cut by another
    // thread's is not a call of its own, nor are signals and exits.
    if (!exec_seen) {
      exec_seen = line.find("execve(") != std::string::npos;
      continue;
    }
    if (line.find("resumed>") != std::string::npos || line.find("+++") != std::string::npos ||
        line.find("---") != std::string::npos) {
      continue;
    }
    ++calls;
    std::smatch match;
    if (std::regex_search(line, match, opened)) line_fds.insert(match[3]);
    if (std::regex_search(line, match, moved) &&
        line_fds.count(match[2].matched ? match[2] : match[4]) != 0) {
      line_fds.insert(match[5]);
    }
    if (std::regex_search(line, match, closed)) line_fds.erase(match[1]);
    if (std::regex_search(line, match, sent) && line_fds.count(match[2]) != 0) {
      return static_cast<double>(calls);
    }
  }
  return -1;
}

// One program at its prompt: its memory, threads and descriptors, then `idle` of waiting, then
// `keys` keystrokes each timed to its echo.
bool AtThePrompt(const Subject& s, std::chrono::seconds idle, int keys, Figures& f) {
  Harness h;
  if (!h.ok() || !StartAtPrompt(h, s)) return false;
  const pid_t pid = h.pid();
  f.rss_kb.push_back(static_cast<double>(ResidentKb(pid)));
  f.threads.push_back(Threads(pid));
  f.descriptors.push_back(Descriptors(pid));

  h.Settle();
  const long switches_before = ContextSwitches(pid);
  const long long nanos_before = RunNanos(pid);
  const auto start = Clock::now();
  std::this_thread::sleep_for(idle);
  f.idle_seconds += std::chrono::duration<double>(Clock::now() - start).count();
  f.idle_switches += ContextSwitches(pid) - switches_before;
  f.idle_nanos += RunNanos(pid) - nanos_before;

  // Back to back (each key the moment the program waits), then 5 ms and 100 ms after the echo
  // before it: a caller typing, and a caller pausing, whose program has long gone to sleep.
  const milliseconds gaps[3] = {milliseconds(0), milliseconds(5), milliseconds(100)};
  const int counts[3] = {keys, keys, std::max(1, keys / 5)};
  for (int spacing = 0; spacing < 3; ++spacing) {
    const long long nanos_before_keys = RunNanos(pid);
    if (!TypeKeys(h, s, counts[spacing], gaps[spacing], &f.echo_us[spacing])) return false;
    if (spacing == 1) {
      f.key_nanos += RunNanos(pid) - nanos_before_keys;
      f.keys_5ms += counts[spacing];
    }
  }
  Goodbye(h, s);
  return true;
}

// `count` programs at their prompts at once: the mean of their proportional set sizes. On the
// caller's lines the first doors would otherwise end, keyless, before the last have started.
bool ManyAtOnce(Subject s, int count, Figures& f) {
  if (!s.floor && s.seat.kind != CallerSeat::kCom1) {
    s.args.insert(s.args.end(), {"--first-key-limit", "0"});
  }
  std::vector<std::unique_ptr<Harness>> harnesses;
  bool ok = true;
  for (int i = 0; ok && i < count; ++i) {
    harnesses.push_back(std::make_unique<Harness>());
    ok = harnesses.back()->ok() && StartAtPrompt(*harnesses.back(), s);
  }
  if (ok) {
    double total = 0;
    for (auto& h : harnesses) total += static_cast<double>(ProportionalKb(h->pid()));
    f.pss_kb = total / count;
  }
  for (auto& h : harnesses) Goodbye(*h, s);
  return ok;
}

std::set<std::string> LibrariesAtPrompt(const Subject& s) {
  Harness h;
  if (!h.ok() || !StartAtPrompt(h, s)) return {};
  std::set<std::string> libraries = MappedLibraries(h.pid());
  Goodbye(h, s);
  return libraries;
}

// Pastes `paste` in one write and waits for `echo`; prints the time and what of it was lost.
bool PasteOnce(Harness& h, const Subject& s, const char* what, const std::string& paste,
               const std::string& echo) {
  if (!h.WaitUntilWaiting()) return false;
  const std::size_t mark = h.CallerOutput().size();
  const auto start = Clock::now();
  if (!h.SendCaller(paste, std::chrono::seconds(60))) return false;
  const bool whole = h.ExpectCaller(echo, std::chrono::seconds(60));
  const double ms = Micros(Clock::now() - start) / 1000.0;
  const std::string got = h.CallerOutput().substr(mark, echo.size());
  std::size_t same = 0;
  while (same < got.size() && got[same] == echo[same]) ++same;
  std::printf(
      "%s: paste of %zu bytes %s: last echoed byte after %.1f ms, %zu of %zu echo bytes lost\n",
      s.name, paste.size(), what, ms, whole ? 0 : echo.size() - same, echo.size());
  return whole;
}

bool Pastes(const Subject& s) {
  Harness h;
  if (!h.ok() || !StartAtPrompt(h, s)) return false;
  if (!PasteOnce(h, s, "at the prompt", std::string(65536, 'x') + "\r",
                 std::string(32767, 'X') + "\r\n")) {
    return false;
  }
  if (!h.ExpectCaller(kPrompt) || !h.WaitUntilWaiting() || !h.SendCaller("a\r") ||
      !h.ExpectCaller("May I help you?\r\n\r\n")) {
    return false;
  }
  std::string paste;
  std::string echo;
  for (int i = 0; paste.size() < 65536; ++i) {
    paste += "line " + std::to_string(i) + " " + std::string(52, 'x') + "\r";
    echo += "LINE " + std::to_string(i) + " " + std::string(52, 'X') + "\r\n";
  }
  if (!PasteOnce(h, s, "in chat", paste, echo)) return false;
  h.WaitUntilWaiting();
  h.SendCaller("exit\r");
  h.WaitExit();
  return true;
}

// One row of the table: the figure of each subject, the floors first, and each door's ratio to
// its floor's.
void PrintRow(const char* what, const std::vector<double>& values,
              const std::vector<Subject>& subjects, const char* format) {
  std::printf("  %-34s", what);
  for (std::size_t i = 0; i < values.size(); ++i) {
    char cell[64];
    std::snprintf(cell, sizeof cell, format, values[i]);
    const double base = values[subjects[i].baseline];
    if (subjects[i].floor || base <= 0 || values[i] < 0) {
      std::printf(" %16s", values[i] < 0 ? "-" : cell);
    } else {
      char both[96];
      std::snprintf(both, sizeof both, "%s (%.2fx)", cell, values[i] / base);
      std::printf(" %16s", both);
    }
  }
  std::printf("\n");
}

// Descriptors this bench was started with (a shell's, a CI runner's) would reach every program
// it starts and count as theirs.
void KeepOwnDescriptors() {
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return;
  while (dirent* entry = readdir(dir)) {
    const int fd = std::atoi(entry->d_name);
    if (fd > 2 && fd != dirfd(dir)) fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  closedir(dir);
}

}  // namespace

int main(int argc, char** argv) {
  KeepOwnDescriptors();
  int rounds = 5;
  int many = 128;
  bool start_only = false;
  std::string traces;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::printf(
          "usage: door_bench [--rounds N] [--many M] [--start-only] [--traces DIR]\n"
          "                  [CALLDOOR [ECHO_FLOOR]]\n"
          "  Runs the door (serial line, --stdio, --socket 5) beside echo_floor on a\n"
          "  pseudo-terminal and on a socket, N rounds interleaved (5 unless given), and prints\n"
          "  start, echo at three key spacings, CPU and system calls per key, memory, idle cost\n"
          "  and pastes, each with its ratio to the floor; PSS with M programs at once (128\n"
          "  unless given). The programs default to this tree's. --start-only measures only\n"
          "  the start and its system calls; --traces keeps each start's strace output as\n"
          "  DIR/NAME.start and that of the keys as DIR/NAME.keys.\n");
      return 0;
    }
    if (arg == "--many" && i + 1 < argc) {
      many = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--rounds" && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--start-only") {
      start_only = true;
    } else if (arg == "--traces" && i + 1 < argc) {
      traces = argv[++i];
    } else {
      paths.push_back(arg);
    }
  }
  const std::string calldoor = paths.size() > 0 ? paths[0] : BRELLIX_CALLDOOR_PATH;
  const std::string floor = paths.size() > 1 ? paths[1] : BRELLIX_ECHO_FLOOR_PATH;
  for (const std::string& program : {calldoor, floor}) {
    if (program.empty() || access(program.c_str(), X_OK) != 0) {
      std::fprintf(stderr, "door_bench: no program to run at \"%s\" (give its path)\n",
                   program.c_str());
      return 2;
    }
  }
  std::printf("door_bench: %s beside %s, %d rounds; load average %s\n", calldoor.c_str(),
              floor.c_str(), rounds, LoadAverage().c_str());
  const std::vector<Subject> subjects = {
      {"floor", floor, {"COM1"}, {}, true, 0},
      {"floor-sock", floor, {"--fd", "5"}, {CallerSeat::kSocket, 5}, true, 1},
      {"serial", calldoor, {}, {}, false, 0},
      {"stdio", calldoor, {"--stdio"}, {CallerSeat::kStdio}, false, 0},
      {"socket", calldoor, {"--socket", "5"}, {CallerSeat::kSocket, 5}, false, 1}};
  std::vector<Figures> figures(subjects.size());
  bool ok = true;
  for (int round = 0; ok && round < rounds; ++round) {
    for (std::size_t k = 0; ok && k < subjects.size(); ++k) {
      const std::size_t i = (k + static_cast<std::size_t>(round)) % subjects.size();
      ok = StartToFirstByte(subjects[i], 8, "YES\r\n", figures[i].start_us) &&
           (start_only || AtThePrompt(subjects[i], std::chrono::seconds(2), 100, figures[i]));
    }
  }
  for (std::size_t i = 0; ok && !start_only && i < subjects.size(); ++i) {
    ok = ManyAtOnce(subjects[i], many, figures[i]);
  }
  const std::string strace = access("/usr/bin/strace", X_OK) == 0 ? "/usr/bin/strace" : "";
  for (std::size_t i = 0; ok && !strace.empty() && i < subjects.size(); ++i) {
    if (!start_only) {
      figures[i].calls_per_key =
          CallsPerKey(strace, subjects[i], 50,
                      traces.empty() ? std::string() : traces + "/" + subjects[i].name + ".keys");
    }
    figures[i].calls_to_first_byte = CallsToFirstByte(
        strace, subjects[i],
        traces.empty() ? std::string() : traces + "/" + subjects[i].name + ".start");
  }
  if (!ok) {
    std::fprintf(stderr, "door_bench: a program did not answer as expected\n");
    return 1;
  }

  std::printf("\nfigure (medians over %d rounds; ratio to the floor)", rounds);
  for (const Subject& s : subjects) std::printf(" %16s", s.name);
  std::printf("\n");
  auto Row = [&](const char* what, const std::vector<double>& values, const char* format) {
    PrintRow(what, values, subjects, format);
  };
  auto each = [&](auto figure) {
    std::vector<double> values;
    for (const Figures& f : figures) values.push_back(figure(f));
    return values;
  };
  const char* spacings[3] = {"back to back", "5 ms apart", "100 ms apart"};
  for (int k = 0; !start_only && k < 3; ++k) {
    const std::string median = std::string("echo, keys ") + spacings[k] + ", median us";
    const std::string p99 = std::string("echo, keys ") + spacings[k] + ", p99 us";
    Row(median.c_str(), each([k](const Figures& f) { return Percentile(f.echo_us[k], 0.5); }),
        "%.0f");
    Row(p99.c_str(), each([k](const Figures& f) { return Percentile(f.echo_us[k], 0.99); }),
        "%.0f");
  }
  if (!start_only) {
    Row("CPU per key, 5 ms apart, us", each([](const Figures& f) {
          return f.keys_5ms > 0 ? static_cast<double>(f.key_nanos) / 1000.0 / f.keys_5ms : -1;
        }),
        "%.1f");
  }
  if (strace.empty()) {
    std::printf("  (system calls not counted: strace is not installed)\n");
  } else {
    if (!start_only) {
      Row("system calls per key", each([](const Figures& f) { return f.calls_per_key; }), "%.1f");
    }
    Row("system calls exec to first byte",
        each([](const Figures& f) { return f.calls_to_first_byte; }), "%.0f");
  }
  Row("start to first byte, median us",
      each([](const Figures& f) { return Percentile(f.start_us, 0.5); }), "%.0f");
  Row("start to first byte, p99 us",
      each([](const Figures& f) { return Percentile(f.start_us, 0.99); }), "%.0f");
  if (start_only) {
    std::printf("  (%zu starts each)\ndoor_bench: load average at the end %s\n",
                figures[0].start_us.size(), LoadAverage().c_str());
    return 0;
  }
  Row("RSS at the prompt, kB", each([](const Figures& f) { return Percentile(f.rss_kb, 0.5); }),
      "%.0f");
  const std::string pss = "PSS, " + std::to_string(many) + " at once, kB each";
  Row(pss.c_str(), each([](const Figures& f) { return f.pss_kb; }), "%.0f");
  Row("threads at the prompt", each([](const Figures& f) { return Percentile(f.threads, 0.5); }),
      "%.0f");
  Row("descriptors at the prompt",
      each([](const Figures& f) { return Percentile(f.descriptors, 0.5); }), "%.0f");
  Row("idle CPU, us per s", each([](const Figures& f) {
        return static_cast<double>(f.idle_nanos) / 1000.0 / f.idle_seconds;
      }),
      "%.1f");
  Row("idle wake-ups per s",
      each([](const Figures& f) { return static_cast<double>(f.idle_switches) / f.idle_seconds; }),
      "%.2f");
  std::printf("  (%zu/%zu/%zu keys, %zu starts, %.0f s idle each)\n\n",
              figures[0].echo_us[0].size(), figures[0].echo_us[1].size(),
              figures[0].echo_us[2].size(), figures[0].start_us.size(), figures[0].idle_seconds);

  for (const Subject& s : subjects) {
    const std::set<std::string> libraries = LibrariesAtPrompt(s);
    std::printf("%s: shared libraries mapped at the prompt (%zu):", s.name, libraries.size());
    for (const std::string& name : libraries) std::printf(" %s", name.c_str());
    std::printf("\n");
  }
  for (std::size_t i = 2; ok && i < subjects.size(); ++i) {
    std::vector<double> micros;
    ok = StartToFirstByte(subjects[i], 8, "YES", micros);
    if (ok) {
      std::printf("%s: start to first byte with PAGE.DAT rewritten (YES alone): median %.0f us\n",
                  subjects[i].name, Percentile(micros, 0.5));
    }
  }
  for (std::size_t i = 3; ok && i < subjects.size(); ++i) ok = Pastes(subjects[i]);
  std::printf("door_bench: load average at the end %s\n", LoadAverage().c_str());
  if (!ok) {
    std::fprintf(stderr, "door_bench: the door did not answer as expected\n");
    return 1;
  }
  return 0;
}
