// door_bench: how the door behaves on a real line, in figures.
//
//   door_bench [CALLDOOR]
//
// Runs the door in scratch door directories over pseudo-terminals, once with the caller on the
// serial line (a pseudo-terminal linked as COM1) and once on standard I/O (calldoor --stdio, the
// pseudo-terminal as the door's standard input, output and error, as a BBS starts it), and
// prints for each:
//   - start of the door to the first byte of the menu reaching the caller (20 starts), with a
//     PAGE.DAT that paging on leaves as it is and with one that it rewrites;
//   - resident memory at the prompt (VmRSS, median of 5 doors) and the shared libraries mapped
//     there;
//   - CPU time and wake-ups (context switches of all the door's threads) while it waits at
//     the prompt for 10 s;
//   - caller keystroke to echo at the prompt, median and p99 over 400 keys;
//   - on the caller's lines (standard I/O, a socket): a 64 KiB paste at the prompt (the line
//     takes 32767 bytes of it) and one of 64 KiB of lines in chat, the time from the paste to
//     its last echoed byte and the bytes of the echo lost (which must be 0).
// The door is the one this tree builds unless a path is given.
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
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

// One way of starting the door.
struct Mode {
  const char* name;
  std::vector<std::string> args;
  CallerSeat seat;
};

double Micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

double Percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[index];
}

// utime + stime of the whole process, in clock ticks (/proc/PID/stat fields 14 and 15).
long CpuTicks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  return utime + stime;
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

int Threads(pid_t pid) {
  int count = 0;
  DIR* dir = opendir(("/proc/" + std::to_string(pid) + "/task").c_str());
  if (dir == nullptr) return 0;
  while (dirent* entry = readdir(dir)) count += entry->d_name[0] != '.';
  closedir(dir);
  return count;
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

bool StartAtPrompt(Harness& h, const std::string& calldoor, const Mode& mode) {
  LayOutDoor(h, "YES");
  return h.Start(calldoor, mode.args, mode.seat) && h.ExpectCaller(kPrompt);
}

void Goodbye(Harness& h) {
  h.WaitUntilWaiting();
  h.SendCaller("\r");
  h.ExpectCaller(kPrompt);
  h.WaitUntilWaiting();
  h.SendCaller("6");
  h.ExpectCaller("6");
  h.SendCaller("\r");
  h.WaitExit();
}

// `page_dat` is what PAGE.DAT holds at the start: "YES" CR LF, which the door's rewrite leaves
// as it is, or "YES" alone, which it changes.
bool StartToFirstByte(const std::string& calldoor, const Mode& mode, const std::string& page_dat,
                      const char* what) {
  std::vector<double> micros;
  for (int run = 0; run < 20; ++run) {
    Harness h;
    if (!h.ok()) return false;
    LayOutDoor(h, "YES");
    h.WriteFile("PAGE.DAT", page_dat);
    const auto start = Clock::now();
    if (!h.Start(calldoor, mode.args, mode.seat)) return false;
    while (h.CallerOutput().empty() && Clock::now() - start < std::chrono::seconds(5)) {
      h.Pump(milliseconds(100));
    }
    if (h.CallerOutput().empty()) return false;
    micros.push_back(Micros(Clock::now() - start));
    if (!h.ExpectCaller(kPrompt)) return false;
    Goodbye(h);
  }
  std::printf(
      "%s: start to first menu byte, %s: median %.0f us, p99 %.0f us, max %.0f us (%zu starts)\n",
      mode.name, what, Percentile(micros, 0.5), Percentile(micros, 0.99), Percentile(micros, 1.0),
      micros.size());
  return true;
}

bool IdleAtPrompt(const std::string& calldoor, const Mode& mode) {
  Harness h;
  if (!h.ok() || !StartAtPrompt(h, calldoor, mode)) return false;
  h.Settle();
  const pid_t pid = h.pid();
  const long ticks_before = CpuTicks(pid);
  const long switches_before = ContextSwitches(pid);
  const long long nanos_before = RunNanos(pid);
  const auto start = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(10));
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const long ticks = CpuTicks(pid) - ticks_before;
  const long switches = ContextSwitches(pid) - switches_before;
  const long long nanos = RunNanos(pid) - nanos_before;
  const double cpu_seconds = static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
  std::printf(
      "%s: idle at the prompt for %.1f s: CPU %.3f%% of a core (%ld ticks; %lld us on a CPU), "
      "%ld wake-ups (%.2f per second) over %d threads\n",
      mode.name, seconds, 100.0 * cpu_seconds / seconds, ticks, nanos / 1000, switches,
      static_cast<double>(switches) / seconds, Threads(pid));
  Goodbye(h);
  return true;
}

bool KeystrokeToEcho(const std::string& calldoor, const Mode& mode) {
  Harness h;
  if (!h.ok() || !StartAtPrompt(h, calldoor, mode)) return false;
  std::vector<double> micros;
  const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  for (int i = 0; i < 400; ++i) {
    const std::string key(1, letters[static_cast<std::size_t>(i) % letters.size()]);
    // Keys sent before the line input begins are thrown away, as they are from any caller.
    if (!h.WaitUntilWaiting()) return false;
    const auto start = Clock::now();
    if (!h.SendCaller(key) || !h.ExpectCaller(key)) return false;
    micros.push_back(Micros(Clock::now() - start));
  }
  std::printf("%s: caller keystroke to echo: median %.0f us, p99 %.0f us, max %.0f us (%zu keys)\n",
              mode.name, Percentile(micros, 0.5), Percentile(micros, 0.99), Percentile(micros, 1.0),
              micros.size());
  Goodbye(h);
  return true;
}

// Pastes `paste` in one write and waits for `echo`; prints the time and what of it was lost.
bool PasteOnce(Harness& h, const Mode& mode, const char* what, const std::string& paste,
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
      mode.name, paste.size(), what, ms, whole ? 0 : echo.size() - same, echo.size());
  return whole;
}

bool Pastes(const std::string& calldoor, const Mode& mode) {
  Harness h;
  if (!h.ok() || !StartAtPrompt(h, calldoor, mode)) return false;
  if (!PasteOnce(h, mode, "at the prompt", std::string(65536, 'x') + "\r",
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
  if (!PasteOnce(h, mode, "in chat", paste, echo)) return false;
  h.WaitUntilWaiting();
  h.SendCaller("exit\r");
  h.WaitExit();
  return true;
}

bool MemoryAtPrompt(const std::string& calldoor, const Mode& mode) {
  std::vector<double> kb;
  std::set<std::string> libraries;
  for (int run = 0; run < 5; ++run) {
    Harness h;
    if (!h.ok() || !StartAtPrompt(h, calldoor, mode) || !h.WaitUntilWaiting()) return false;
    kb.push_back(static_cast<double>(ResidentKb(h.pid())));
    libraries = MappedLibraries(h.pid());
    Goodbye(h);
  }
  std::printf("%s: resident memory at the prompt: median %.0f kB, max %.0f kB (%zu doors)\n",
              mode.name, Percentile(kb, 0.5), Percentile(kb, 1.0), kb.size());
  std::printf("%s: shared libraries mapped at the prompt (%zu):", mode.name, libraries.size());
  for (const std::string& name : libraries) std::printf(" %s", name.c_str());
  std::printf("\n");
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string calldoor = argc > 1 ? argv[1] : BRELLIX_CALLDOOR_PATH;
  if (calldoor.empty() || access(calldoor.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "door_bench: no calldoor to run (give its path)\n");
    return 2;
  }
  std::printf("door_bench: %s\n", calldoor.c_str());
  const Mode modes[] = {{"serial", {}, {}},
                        {"stdio", {"--stdio"}, {CallerSeat::kStdio}},
                        {"socket", {"--socket", "5"}, {CallerSeat::kSocket, 5}}};
  bool ok = true;
  for (const Mode& mode : modes) {
    ok = ok && StartToFirstByte(calldoor, mode, "YES\r\n", "PAGE.DAT already YES CR LF");
    ok = ok && StartToFirstByte(calldoor, mode, "YES", "PAGE.DAT rewritten (YES alone)");
    ok = ok && MemoryAtPrompt(calldoor, mode);
    ok = ok && KeystrokeToEcho(calldoor, mode);
    ok = ok && IdleAtPrompt(calldoor, mode);
    if (mode.seat.kind != CallerSeat::kCom1) ok = ok && Pastes(calldoor, mode);
  }
  if (!ok) {
    std::fprintf(stderr, "door_bench: the door did not answer as expected\n");
    return 1;
  }
  return 0;
}
