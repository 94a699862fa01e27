// soak_bench: many calls in a row against one door directory, a long chat, and many doors at
// once, with what they leave behind, in figures.
//
//   soak_bench [--calls N] [--doors M] [--chat-lines L] [--burst B] [--seed S] [CALLDOOR]
//
// 1. N calls (1000 unless given), one after the other, in one door directory, each on fresh
//    pseudo-terminals (COM1 relinked to the call's line): menus, wrong answers, beeps, chats,
//    tunes cut short by a key at the SysOp's keyboard (the real SONGA.EXE), hang-ups at random
//    points (at the prompt, half way through a line, in chat, during a tune), a few with paging
//    off (BELLDOWN before, BELLUP after). Prints the time per call, the door's descriptors and
//    threads at its first prompt (lowest and highest over all calls), this program's own
//    descriptors and threads before and after, processes left, files left in the door
//    directory besides its own, and whether PAGE.DAT is whole.
// 2. One chat of L lines (10000 unless given): the door's resident memory (VmRSS) after the
//    first line and at every tenth of the way, which should stay flat.
// 3. M doors at once (32 unless given), each in a directory of its own with a caller typing
//    4000 keys as fast as the line takes them, B keys at a time (16 unless given; the next
//    burst as soon as the echo of the last is back): every echo must be the key upper-cased,
//    and every door must end with status 0. A burst larger than the door's 1024-byte receive
//    ring, sent before the door has drained it, loses bytes as a UART's overrun does.
// Exits 1 when anything is left behind, an echo is wrong or a door ends badly, so CI can run a
// short form (scripts/test.sh: --calls 20 --doors 4 --chat-lines 300); timing figures are only
// printed, never judged.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/door_directory.h"
#include "tests/pty_harness.h"

namespace {

using brellix::e2e::Call;
using brellix::e2e::DoorSys;
using brellix::e2e::Harness;
using brellix::e2e::kConfigDat;
using brellix::e2e::kPrompt;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

std::string g_calldoor = BRELLIX_CALLDOOR_PATH;
const std::string g_bellup = BRELLIX_BELLUP_PATH;
const std::string g_belldown = BRELLIX_BELLDOWN_PATH;
const std::string g_songa = BRELLIX_SONGA_PATH;

int CountEntries(const std::string& dir) {
  int count = 0;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return -1;
  while (dirent* entry = readdir(d)) count += entry->d_name[0] != '.';
  closedir(d);
  return count;
}

int Descriptors(pid_t pid) { return CountEntries("/proc/" + std::to_string(pid) + "/fd"); }
int Threads(pid_t pid) { return CountEntries("/proc/" + std::to_string(pid) + "/task"); }

long RssKb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  return -1;
}

// Processes of the programs under test still running (or unreaped) anywhere on the machine
// whose working directory is inside `dir`.
int ProcessesIn(const std::string& dir) {
  int count = 0;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return -1;
  while (dirent* entry = readdir(proc)) {
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
    char cwd[4096];
    const std::string link = std::string("/proc/") + entry->d_name + "/cwd";
    const ssize_t length = readlink(link.c_str(), cwd, sizeof cwd - 1);
    if (length <= 0) continue;
    if (std::string(cwd, static_cast<std::size_t>(length)).starts_with(dir)) ++count;
  }
  closedir(proc);
  return count;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

int RunSwitch(const std::string& program, const std::string& dir) {
  const std::string command = "cd '" + dir + "' && '" + program + "' >/dev/null 2>&1";
  return std::system(command.c_str());
}

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5)];
}

// One key from the caller, waited for until its echo came back.
bool Key(Harness& h, char key) {
  if (!h.WaitUntilWaiting() || !h.SendCaller(std::string(1, key))) return false;
  return key < 32 || h.ExpectCaller(std::string(1, static_cast<char>(std::toupper(key))));
}

// A line typed in one piece, then Enter on its own.
bool Line(Harness& h, const std::string& text, bool at_keyboard = false) {
  if (!h.WaitUntilWaiting()) return false;
  if (!(at_keyboard ? h.SendKeys(text) : h.SendCaller(text))) return false;
  std::string upper = text;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (!h.ExpectCaller(upper)) return false;
  if (!h.WaitUntilWaiting()) return false;
  // Enter is answered by a line end (in chat, or the menu's): the next line starts after it.
  return (at_keyboard ? h.SendKeys("\r") : h.SendCaller("\r")) && h.ExpectCaller("\r\n");
}

bool Answer(Harness& h, char key) {
  return Key(h, key) && h.WaitUntilWaiting() && h.SendCaller("\r");
}

enum class Kind {
  kLeave,
  kWrongThenLeave,
  kBeepThenLeave,
  kChat,
  kTuneCut,
  kHangUpAtPrompt,
  kHangUpInLine,
  kHangUpInChat,
  kHangUpInTune,
  kPagingOff
};

struct CallFigures {
  bool ok = true;
  double millis = 0;
  int fds = -1;
  int threads = -1;
};

// One call of `kind` in `dir`; the door's figures at its first prompt.
CallFigures OneCall(const std::string& dir, Kind kind, std::mt19937& random) {
  CallFigures figures;
  const auto start = Clock::now();
  Harness h;
  if (!h.ok()) return {false};
  const std::string com1 = dir + "/COM1";
  unlink(com1.c_str());
  if (symlink(h.CallerDevice().c_str(), com1.c_str()) != 0) return {false};
  if (kind == Kind::kPagingOff && RunSwitch(g_belldown, dir) != 0) return {false};
  if (!h.Start("/bin/sh", {"-c", "cd \"$0\" && exec \"$1\"", dir, g_calldoor})) return {false};
  bool ok = true;
  int expected_status = 0;
  if (kind == Kind::kPagingOff) {
    ok = h.ExpectCaller("returning you to the BBS.\r\n");
  } else {
    ok = h.ExpectCaller(std::string(kPrompt));
    if (ok && h.WaitUntilWaiting()) {
      figures.fds = Descriptors(h.pid());
      figures.threads = Threads(h.pid());
    }
    switch (kind) {
      case Kind::kLeave:
        break;
      case Kind::kWrongThenLeave:
        ok = ok && Line(h, "7") && h.ExpectCaller(std::string(kPrompt));
        break;
      case Kind::kBeepThenLeave:
        ok = ok && Answer(h, '2') && h.ExpectCaller(std::string(kPrompt), milliseconds(15000));
        break;
      case Kind::kChat:
      case Kind::kHangUpInChat: {
        ok = ok && Line(h, "A", true) && h.ExpectCaller("May I help you?\r\n");
        const int lines = 1 + static_cast<int>(random() % 5);
        for (int i = 0; ok && i < lines; ++i) ok = Line(h, "line " + std::to_string(i), i % 2);
        if (kind == Kind::kHangUpInChat) {
          h.HangUpCaller();
        } else {
          ok = ok && Line(h, "exit", true) && h.ExpectCaller("Returning you to the BBS");
        }
        break;
      }
      case Kind::kTuneCut:
      case Kind::kHangUpInTune:
        ok = ok && Answer(h, '1') && h.ExpectCaller("Please wait") &&
             h.ExpectSysop("abort the page");
        std::this_thread::sleep_for(milliseconds(random() % 200));
        if (kind == Kind::kHangUpInTune) {
          h.HangUpCaller();
        } else {
          ok = ok && h.SendKeys(" ") && h.ExpectCaller(std::string(kPrompt));
        }
        break;
      case Kind::kHangUpAtPrompt:
        h.HangUpCaller();
        break;
      case Kind::kHangUpInLine:
        ok = ok && h.WaitUntilWaiting() && h.SendCaller("12345");
        h.HangUpCaller();
        break;
      case Kind::kPagingOff:
        break;
    }
    const bool hung_up = kind == Kind::kHangUpAtPrompt || kind == Kind::kHangUpInLine ||
                         kind == Kind::kHangUpInChat || kind == Kind::kHangUpInTune;
    if (ok && !hung_up && kind != Kind::kChat) ok = Answer(h, '6');
  }
  const auto result = h.WaitExit(milliseconds(15000));
  if (!result.ExitedWith(expected_status)) {
    std::fprintf(stderr, "call of kind %d: %s\n", static_cast<int>(kind),
                 result.Describe().c_str());
    ok = false;
  }
  if (kind == Kind::kPagingOff && RunSwitch(g_bellup, dir) != 0) ok = false;
  unlink(com1.c_str());
  figures.ok = ok;
  figures.millis = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  return figures;
}

bool Soak(const std::string& dir, int calls, unsigned seed) {
  std::ofstream(dir + "/PAGE.DAT", std::ios::binary) << "YES\r\n";
  std::ofstream(dir + "/CONFIG.DAT", std::ios::binary) << kConfigDat;
  std::ofstream(dir + "/DOOR.SYS", std::ios::binary) << DoorSys(Call{});
  std::filesystem::copy_file(g_songa, dir + "/SONGA.EXE");
  chmod((dir + "/SONGA.EXE").c_str(), 0755);
  const std::set<std::string> own = {"CONFIG.DAT", "DOOR.SYS", "PAGE.DAT", "SONGA.EXE"};

  const pid_t self = getpid();
  const int fds_before = Descriptors(self);
  const int threads_before = Threads(self);
  // The mix: mostly plain calls, some chats and tunes, a tenth hang-ups, a few paging off.
  const Kind mix[] = {
      Kind::kLeave,        Kind::kLeave,        Kind::kWrongThenLeave, Kind::kBeepThenLeave,
      Kind::kChat,         Kind::kChat,         Kind::kTuneCut,        Kind::kHangUpAtPrompt,
      Kind::kHangUpInLine, Kind::kHangUpInChat, Kind::kHangUpInTune,   Kind::kPagingOff,
      Kind::kLeave,        Kind::kChat};
  std::mt19937 random(seed);
  std::vector<double> millis;
  int failures = 0, fds_low = 1 << 30, fds_high = 0, threads_low = 1 << 30, threads_high = 0;
  for (int call = 0; call < calls; ++call) {
    const Kind kind = mix[random() % std::size(mix)];
    const CallFigures figures = OneCall(dir, kind, random);
    if (!figures.ok) ++failures;
    millis.push_back(figures.millis);
    if (figures.fds >= 0) {
      fds_low = std::min(fds_low, figures.fds);
      fds_high = std::max(fds_high, figures.fds);
      threads_low = std::min(threads_low, figures.threads);
      threads_high = std::max(threads_high, figures.threads);
    }
  }
  std::this_thread::sleep_for(milliseconds(200));
  const int processes = ProcessesIn(dir);
  std::vector<std::string> stray;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (!own.contains(name)) stray.push_back(name);
  }
  const bool page_whole = ReadFile(dir + "/PAGE.DAT") == "YES\r\n";
  const int fds_after = Descriptors(self);
  const int threads_after = Threads(self);

  double total = 0;
  for (double m : millis) total += m;
  std::printf(
      "%d calls in a row: %d failed; time per call mean %.1f ms, median %.1f ms, p99 %.1f ms\n",
      calls, failures, total / std::max<std::size_t>(millis.size(), 1), Percentile(millis, 0.5),
      Percentile(millis, 0.99));
  std::printf("  door at its first prompt: descriptors %d..%d, threads %d..%d\n", fds_low, fds_high,
              threads_low, threads_high);
  std::printf("  this driver: descriptors %d before, %d after; threads %d before, %d after\n",
              fds_before, fds_after, threads_before, threads_after);
  std::printf("  processes left in the door directory: %d; stray files: %zu", processes,
              stray.size());
  for (const auto& name : stray) std::printf(" %s", name.c_str());
  std::printf("; PAGE.DAT %s\n", page_whole ? "whole (YES CR LF)" : "NOT WHOLE");
  return failures == 0 && processes == 0 && stray.empty() && page_whole && fds_low == fds_high &&
         threads_low == threads_high && fds_before == fds_after && threads_before == threads_after;
}

// One chat of `lines` lines; the door's RSS along the way.
bool LongChat(int lines) {
  Harness h;
  if (!h.ok()) return false;
  brellix::e2e::LayOutDoor(h, "YES");
  if (!h.Start(g_calldoor) || !h.ExpectCaller(std::string(kPrompt))) {
    std::printf("chat: no prompt\n");
    return false;
  }
  if (!Line(h, "A", true) || !h.ExpectCaller("May I help you?\r\n")) {
    std::printf("chat: no chat: %s\n",
                brellix::e2e::Printable(h.CallerOutput().substr(h.CallerCursor())).c_str());
    return false;
  }
  std::vector<long> rss;
  const auto start = Clock::now();
  for (int i = 0; i < lines; ++i) {
    if (!Line(h, "this is line " + std::to_string(i) + " of a long chat with the sysop",
              i % 3 == 0)) {
      std::printf("chat: line %d lost: %s\n", i,
                  brellix::e2e::Printable(h.CallerOutput().substr(h.CallerCursor())).c_str());
      return false;
    }
    if (i == 0 || (i + 1) % std::max(1, lines / 10) == 0) rss.push_back(RssKb(h.pid()));
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const int fds = Descriptors(h.pid());
  const int threads = Threads(h.pid());
  const bool ended = Line(h, "exit", true) && h.WaitExit(milliseconds(10000)).ExitedWith(0);
  std::printf("chat of %d lines (%.1f s, %.2f ms a line): door VmRSS kB", lines, seconds,
              seconds * 1000 / lines);
  for (long kb : rss) std::printf(" %ld", kb);
  std::printf("; descriptors %d, threads %d at the end%s\n", fds, threads,
              ended ? "" : "; did NOT end cleanly");
#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer holds every freed block in its quarantine and serves each new one from
  // fresh pages, so a door built with it grows with every line it handles: the figures are
  // printed, and the optimised build, which runs this too, is the one judged.
  std::printf("  (memory not judged: built with AddressSanitizer)\n");
  return ended && !rss.empty();
#else
  // Flat: the last figure no more than a few pages above the first.
  return ended && !rss.empty() && rss.back() - rss.front() <= 64;
#endif
}

// `doors` doors at once, each with a caller typing `keys` keys as fast as the line takes them:
// `burst` keys at a time, the next burst as soon as the last one's echo is back.
bool ManyDoors(int doors, int keys, int burst) {
  if (doors <= 0) return true;
  std::atomic<int> wrong_echo{0}, bad_end{0};
  std::vector<double> seconds(static_cast<std::size_t>(doors));
  std::vector<std::thread> threads;
  const auto start = Clock::now();
  for (int d = 0; d < doors; ++d) {
    threads.emplace_back([&, d] {
      Harness h;
      std::string typed;
      for (int i = 0; i < keys; ++i) typed += static_cast<char>('a' + (i * 7 + d) % 26);
      std::string upper = typed;
      for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      brellix::e2e::LayOutDoor(h, "YES");
      const auto door_start = Clock::now();
      if (!h.ok() || !h.Start(g_calldoor) ||
          !h.ExpectCaller(std::string(kPrompt), milliseconds(20000)) ||
          !h.WaitUntilWaiting(milliseconds(20000))) {
        ++bad_end;
        return;
      }
      const std::size_t mark = h.CallerOutput().size();
      bool echoed = true;
      const auto step = static_cast<std::size_t>(burst);
      for (std::size_t at = 0; echoed && at < typed.size(); at += step) {
        const std::string piece = typed.substr(at, step);
        echoed = h.SendCaller(piece, milliseconds(20000)) &&
                 h.ExpectCaller(upper.substr(at, piece.size()), milliseconds(20000));
      }
      if (!echoed || h.CallerOutput().substr(mark, upper.size()) != upper) ++wrong_echo;
      // The line is too long for a menu answer: Enter, the menu again, then 6.
      if (!h.WaitUntilWaiting(milliseconds(20000)) || !h.SendCaller("\r") ||
          !h.ExpectCaller(std::string(kPrompt), milliseconds(20000)) || !Answer(h, '6') ||
          !h.WaitExit(milliseconds(20000)).ExitedWith(0)) {
        ++bad_end;
      }
      seconds[static_cast<std::size_t>(d)] =
          std::chrono::duration<double>(Clock::now() - door_start).count();
    });
  }
  for (auto& t : threads) t.join();
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf(
      "%d doors at once, %d keys each at full speed (%d at a time): %d wrong echoes, %d bad "
      "ends; %.1f s in all, slowest door %.1f s\n",
      doors, keys, burst, wrong_echo.load(), bad_end.load(), wall,
      *std::max_element(seconds.begin(), seconds.end()));
  return wrong_echo == 0 && bad_end == 0;
}

}  // namespace

int main(int argc, char** argv) {
  int calls = 1000, doors = 32, chat_lines = 10000, burst = 16;
  unsigned seed = 1994;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--calls" && i + 1 < argc) {
      calls = std::atoi(argv[++i]);
    } else if (arg == "--doors" && i + 1 < argc) {
      doors = std::atoi(argv[++i]);
    } else if (arg == "--chat-lines" && i + 1 < argc) {
      chat_lines = std::atoi(argv[++i]);
    } else if (arg == "--burst" && i + 1 < argc) {
      burst = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--seed" && i + 1 < argc) {
      seed = static_cast<unsigned>(std::atoi(argv[++i]));
    } else if (!arg.starts_with("--")) {
      g_calldoor = arg;
    } else {
      std::fprintf(
          stderr,
          "usage: soak_bench [--calls N] [--doors M] [--chat-lines L] [--burst B] [--seed S] "
          "[CALLDOOR]\n");
      return 2;
    }
  }
  if (g_calldoor.empty()) {
    std::fprintf(stderr, "soak_bench: no calldoor built in this tree; name one\n");
    return 2;
  }
  char pattern[] = "/tmp/brellix-soak-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 2;
  const std::string dir = pattern;
  bool ok = Soak(dir, calls, seed);
  std::filesystem::remove_all(dir);
  ok = LongChat(chat_lines) && ok;
  ok = ManyDoors(doors, 4000, burst) && ok;
  std::printf("soak: %s\n", ok ? "clean" : "PROBLEMS FOUND");
  return ok ? 0 : 1;
}
