// door_bench: how the door behaves on a real line, in figures, beside a floor.
//
//   door_bench [--rounds N] [CALLDOOR [ECHO_FLOOR]]
//
// Runs the door in scratch door directories over pseudo-terminals with the caller on the serial
// line (a pseudo-terminal linked as COM1), on standard I/O (calldoor --stdio, the
// pseudo-terminal as the door's standard input, output and error, as a BBS starts it) and on a
// socket (calldoor --socket 5), and beside them the floor: echo_floor, the least a program can
// do on the same line (exec, open COM1, one byte out, then one read and one write per key).
// N rounds (5 unless given), the order of the four rotated each round, so a busy moment of the
// machine falls on all of them alike; then, for each, over all rounds:
//   - start to the first byte reaching the caller (8 starts a round);
//   - caller keystroke to echo, median and p99 (100 keys a round, each sent while the program
//     sleeps waiting for it);
//   - resident memory (VmRSS), threads and descriptors at the prompt (a fresh program a round);
//   - CPU time and wake-ups (context switches of all its threads) while it waits at the prompt
//     (2 s a round);
// and once: the proportional set size (Pss of /proc/PID/smaps_rollup) per program with 128 of
// them at their prompts at once; on the caller's lines (standard I/O, a socket) a 64 KiB paste at
// the prompt (the line takes 32767 bytes of it) and one of 64 KiB of lines in chat, the time
// to the last echoed byte and the bytes of the echo lost (which must be 0); and the start of
// the door when its first act rewrites PAGE.DAT. Every figure is printed with its ratio to the
// floor's, and the load average before and after, since a busy machine moves all of them.
// The programs are the ones this tree builds unless paths are given.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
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
  std::string prompt() const { return floor ? ">" : std::string(kPrompt); }
};

// What the rounds gathered for one subject.
struct Figures {
  std::vector<double> start_us;
  std::vector<double> echo_us;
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

  const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  for (int i = 0; i < keys; ++i) {
    const std::string key(1, letters[static_cast<std::size_t>(i) % letters.size()]);
    // Keys sent before the line input begins are thrown away, as they are from any caller.
    if (!WaitUntilWaiting(h, s)) return false;
    const auto sent = Clock::now();
    if (!h.SendCaller(key) || !h.ExpectCaller(key)) return false;
    f.echo_us.push_back(Micros(Clock::now() - sent));
  }
  Goodbye(h, s);
  return true;
}

// `count` programs at their prompts at once: the mean of their proportional set sizes.
bool ManyAtOnce(const Subject& s, int count, Figures& f) {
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

// One row of the table: the figure of each subject, the floor first, and each door's ratio to
// the floor's.
void Row(const char* what, const std::vector<double>& values, const char* format) {
  std::printf("  %-34s", what);
  for (std::size_t i = 0; i < values.size(); ++i) {
    char cell[64];
    std::snprintf(cell, sizeof cell, format, values[i]);
    if (i == 0 || values[0] <= 0 || values[i] < 0) {
      std::printf(" %16s", cell);
    } else {
      char both[96];
      std::snprintf(both, sizeof both, "%s (%.2fx)", cell, values[i] / values[0]);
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
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--rounds" && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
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
      {"floor", floor, {"COM1"}, {}, true},
      {"serial", calldoor, {}, {}},
      {"stdio", calldoor, {"--stdio"}, {CallerSeat::kStdio}},
      {"socket", calldoor, {"--socket", "5"}, {CallerSeat::kSocket, 5}}};
  std::vector<Figures> figures(subjects.size());
  bool ok = true;
  for (int round = 0; ok && round < rounds; ++round) {
    for (std::size_t k = 0; ok && k < subjects.size(); ++k) {
      const std::size_t i = (k + static_cast<std::size_t>(round)) % subjects.size();
      ok = StartToFirstByte(subjects[i], 8, "YES\r\n", figures[i].start_us) &&
           AtThePrompt(subjects[i], std::chrono::seconds(2), 100, figures[i]);
    }
  }
  for (std::size_t i = 0; ok && i < subjects.size(); ++i) {
    ok = ManyAtOnce(subjects[i], 128, figures[i]);
  }
  if (!ok) {
    std::fprintf(stderr, "door_bench: a program did not answer as expected\n");
    return 1;
  }

  std::printf("\nfigure (medians over %d rounds; ratio to the floor)", rounds);
  for (const Subject& s : subjects) std::printf(" %16s", s.name);
  std::printf("\n");
  auto each = [&](auto figure) {
    std::vector<double> values;
    for (const Figures& f : figures) values.push_back(figure(f));
    return values;
  };
  Row("keystroke to echo, median us",
      each([](const Figures& f) { return Percentile(f.echo_us, 0.5); }), "%.0f");
  Row("keystroke to echo, p99 us",
      each([](const Figures& f) { return Percentile(f.echo_us, 0.99); }), "%.0f");
  Row("start to first byte, median us",
      each([](const Figures& f) { return Percentile(f.start_us, 0.5); }), "%.0f");
  Row("start to first byte, p99 us",
      each([](const Figures& f) { return Percentile(f.start_us, 0.99); }), "%.0f");
  Row("RSS at the prompt, kB", each([](const Figures& f) { return Percentile(f.rss_kb, 0.5); }),
      "%.0f");
  Row("PSS, 128 at once, kB each", each([](const Figures& f) { return f.pss_kb; }), "%.0f");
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
  std::printf("  (%zu keys, %zu starts, %.0f s idle each)\n\n", figures[0].echo_us.size(),
              figures[0].start_us.size(), figures[0].idle_seconds);

  for (const Subject& s : subjects) {
    const std::set<std::string> libraries = LibrariesAtPrompt(s);
    std::printf("%s: shared libraries mapped at the prompt (%zu):", s.name, libraries.size());
    for (const std::string& name : libraries) std::printf(" %s", name.c_str());
    std::printf("\n");
  }
  for (std::size_t i = 1; ok && i < subjects.size(); ++i) {
    std::vector<double> micros;
    ok = StartToFirstByte(subjects[i], 8, "YES", micros);
    if (ok) {
      std::printf("%s: start to first byte with PAGE.DAT rewritten (YES alone): median %.0f us\n",
                  subjects[i].name, Percentile(micros, 0.5));
    }
  }
  for (std::size_t i = 2; ok && i < subjects.size(); ++i) ok = Pastes(subjects[i]);
  std::printf("door_bench: load average at the end %s\n", LoadAverage().c_str());
  if (!ok) {
    std::fprintf(stderr, "door_bench: the door did not answer as expected\n");
    return 1;
  }
  return 0;
}
