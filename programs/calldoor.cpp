// calldoor: the door the BBS starts for a call. Reads the options, wires the real platform and
// the caller's line to the Door and turns its end into the exit status.
//
// Without options the door runs as it always has: the caller on the drop file's serial port,
// the SysOp at the terminal the door runs in. With --stdio, --socket or --door32 the caller is
// on standard I/O or a socket, the SysOp's screen and keyboard are the node's console seat,
// and failure lines go to the console, to calldoor.log and to standard error when that is not
// the caller's line (StandardErrorAside), never to standard output.
//
// Objects are declared so that they go in the right order on every way out: the line (kit) is
// closed, with every byte sent, before the keyboard puts the terminal back, and the screen,
// which the runner and the failure line may still use, goes last.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/console_seat.h"
#include "door/call_history.h"
#include "door/call_notes.h"
#include "door/call_setup.h"
#include "door/chat_log.h"
#include "door/door.h"
#include "door/door32_file.h"
#include "door/door_log.h"
#include "door/door_observers.h"
#include "door/door_options.h"
#include "door/page_command.h"
#include "door/serial/serial_kit.h"
#include "door/serial/socket_port.h"
#include "door/serial/stdio_port.h"
#include "platform/door_dir_check.h"
#include "platform/door_dir_file.h"
#include "platform/input_at_start.h"
#include "platform/poll_input_wait.h"
#include "platform/posix_background_starter.h"
#include "platform/posix_files.h"
#include "platform/posix_program_runner.h"
#include "platform/program_end.h"
#include "platform/shell_job_terminal.h"
#include "platform/sleep_pauser.h"
#include "platform/speaker_beeper.h"
#include "platform/standard_descriptors.h"
#include "platform/standard_error_aside.h"
#include "platform/start_up_memory.h"
#include "platform/terminal_keyboard.h"
#include "platform/terminal_screen.h"
#include "platform/watched_keyboard.h"

namespace {

using namespace brellix;

constexpr const char* kProgram = "calldoor";
constexpr const char* kDoorConfigName = "calldoor.conf";

// The parts every way of running shares that options add: where the drop file's items come
// from, the page command with its log, the kept chats (--chat-log), and the page history (kept
// whenever an option is given, so a door run without options makes no file it never made).
struct OptionalParts {
  // `aside`, when given, also gets the page command's failures (a door on the caller's line).
  OptionalParts(const DoorOptions& options, Files& files, int node, const WatchedKeyboard& keyboard,
                const StandardErrorAside* aside = nullptr)
      : log(kDoorLogName, node) {
    if (!NoDoorOptions(options)) {
      history = std::make_unique<CallHistory>(kHistoryName, node,
                                              [&keyboard] { return keyboard.LastPollGaveAKey(); });
      observers.Add(*history);
    }
    if (options.chat_log) {
      chats =
          std::make_unique<ChatLog>(".", node, [&keyboard] { return keyboard.LastPollGaveAKey(); });
      observers.Add(*chats);
    }
    if (options.leave_note) {
      notes = std::make_unique<CallNotes>(kNotesName, node,
                                          [this](const std::string& line) { log.Write(line); });
      observers.Add(*notes);
    }
    if (options.door32_path) {
      drop_reader = std::make_unique<Door32Items>(files, *options.door32_path);
    } else if (options.drop_path) {
      drop_reader = std::make_unique<DoorSysFile>(files, *options.drop_path);
    }
    if (options.page_command) {
      page = std::make_unique<PageCommand>(
          starter, *options.page_command, node, [this, aside](const std::string& line) {
            log.Write(line);
            if (aside != nullptr) {
              aside->WriteLine(std::string(kProgram) + ": " + line);
            }
          });
      observers.Add(*page);
    }
  }

  void Attach(Door& door) {
    door.SetObserver(&observers);
    if (drop_reader) door.SetDropItemReader(drop_reader.get());
    door.SetLeaveNote(notes != nullptr);
  }

  // Runs the call; the history records how it ended when the door did not say.
  [[noreturn]] void Run(Door& door) {
    try {
      door.Run();
    } catch (const ProgramEnd& end) {
      if (history) history->Ended(end.status, asked_end ? asked_end() : std::nullopt);
      throw;
    } catch (const RunTimeFailure&) {
      if (history) history->Ended(1);
      throw;
    }
  }

  // Why a console asked the door to end, when one did (the caller's lines only).
  std::function<std::optional<CallEnd>()> asked_end;
  DoorLog log;
  PosixBackgroundStarter starter{[this] { return log.OpenForProgram(); }};
  std::unique_ptr<PageCommand> page;
  std::unique_ptr<DropItemReader> drop_reader;
  std::unique_ptr<CallHistory> history;
  std::unique_ptr<ChatLog> chats;
  std::unique_ptr<CallNotes> notes;
  DoorObservers observers;
};

// Fails when the current directory holds neither PAGE.DAT nor CONFIG.DAT: the door was started
// in the wrong place, and the failure says which command makes a door directory.
void CheckDoorDirectory() {
  if (LooksLikeDoorDirectory()) return;
  const std::string shown = CurrentDirectoryShown();
  FailRunTime(shown, NotADoorDirectory(shown));
}

// The caller on the drop file's serial port and the SysOp at this terminal.
int RunOnSerialLine(const DoorOptions& options) {
  return RunMain(kProgram, [&]() -> int {
    CheckDoorDirectory();
    PosixFiles files;
    TerminalScreen screen;
    TerminalKeyboard terminal_keyboard;
    WatchedKeyboard keyboard(terminal_keyboard);
    SerialKit kit;
    PollInputWait poll_wait(&terminal_keyboard, &kit.Watch());
    GiveBackAtFirstWait input_wait(poll_wait);
    SpeakerBeeper beeper;
    SleepPauser pauser;
    PosixProgramRunner runner(kProgram, screen, terminal_keyboard);
    // A caller who hangs up during a tune ends the door (through the kit's carrier-loss hook).
    runner.WatchWhileRunning(kit.InputEventFd(), [&kit] { kit.SerialHasInput(); });
    OptionalParts parts(options, files,
                        ChooseNode(options, nullptr, getenv("SBBSNNUM"), getenv("WWIV_INSTANCE")),
                        keyboard);
    Door door({files, screen, keyboard, input_wait, beeper, pauser, runner}, kit);
    parts.Attach(door);
    parts.Run(door);
  });
}

// Takes the caller's socket off its inherited descriptor (which may be 0, 1 or 2) onto one of
// the door's own, and points the standard descriptors at /dev/null.
std::unique_ptr<SerialPort> TakeSocket(int fd) {
  const std::string name = "socket " + std::to_string(fd);
  if (const int error = CheckSocket(fd)) FailRunTime(name, std::strerror(error));
  const int own = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (own < 0) FailRunTime(name, std::strerror(errno));
  if (fd > 2) close(fd);
  if (const int error = PointStandardIoAtNull()) {
    close(own);
    FailRunTime("/dev/null", std::strerror(error));
  }
  return std::make_unique<SocketPort>(own);
}

// The caller on standard I/O or a socket; the SysOp at the node's console, and at standard
// error (`aside`) when that is not the caller's line.
int RunOnCallersLine(const DoorOptions& options, const std::vector<std::string>& ignored,
                     StandardErrorAside& aside) {
  DoorLog failures(kDoorLogName,
                   ChooseNode(options, nullptr, getenv("SBBSNNUM"), getenv("WWIV_INSTANCE")));
  return RunMain(
      kProgram,
      [&]() -> int {
        CheckDoorDirectory();
        PosixFiles files;
        std::optional<Door32Call> door32;
        if (options.door32_path) {
          try {
            door32 = ReadDoor32(files, *options.door32_path);
          } catch (RunTimeFailure& failure) {
            failure.file = "--door32 " + failure.file;  // which of the door's files it was
            throw;
          }
        }
        const Door32Call* call = door32 ? &*door32 : nullptr;
        const int chosen = ChooseNode(options, call, getenv("SBBSNNUM"), getenv("WWIV_INSTANCE"));
        failures.SetNode(chosen);
        if (const std::string line = IgnoredWordsLine(ignored); !line.empty()) {
          failures.Write(std::string(kProgram) + ": " + line);
          aside.WriteLine(std::string(kProgram) + ": " + line);
        }

        const LineChoice line =
            ChooseLine(options, call, [](int fd) { return CheckSocket(fd) == 0; });
        if (line.kind == LineKind::kSocket) {
          aside.ForgetIfSameAs(line.socket_fd);
        } else {
          // A DOOR32.SYS that puts the caller on standard I/O: the shell's terminal too.
          aside.ForgetIfSameAs(STDIN_FILENO);
          aside.ForgetIfSameAs(STDOUT_FILENO);
        }
        std::unique_ptr<SerialPort> port;
        std::string line_name;
        if (line.kind == LineKind::kSocket) {
          port = TakeSocket(line.socket_fd);
          line_name = "socket " + std::to_string(line.socket_fd);
        } else {
          if (const InputAtStart input = LookAtInput(STDIN_FILENO); input != InputAtStart::kLive) {
            FailRunTime("standard input",
                        std::string(input == InputAtStart::kDevNull ? "it is /dev/null"
                                                                    : "it ended before any byte") +
                            ": no caller is on standard input; the BBS probably hands the caller "
                            "over a socket: give the door --socket with its handle (WWIV: "
                            "--socket %H)");
          }
          int error = 0;
          port = StdioPort::TakeStandardIo(error);
          if (!port) FailRunTime("standard I/O", std::strerror(error));
          line_name = "standard I/O";
        }

        SerialKit kit(std::move(port), CallersLine{line_name});
        // A directory this account cannot write (made by root for the BBS's account) would fail
        // at the console socket with no log to say so: said here, to the caller too.
        if (!CanMakeFilesHere()) {
          TellCallerTheDoorCannotRun(kit);
          const std::string shown = CurrentDirectoryShown();
          FailRunTime(shown, UnwritableDoorDirectory(shown));
        }
        std::optional<ConsoleSeat> seat_made;
        try {
          // The lock the socket is bound under is kept for the read and rewrite of PAGE.DAT:
          // one hold of the door directory's lock at the start instead of two.
          seat_made.emplace(".", chosen, kit.Watch(), kit.InputEventFd(),
                            ConsoleSeat::Serving::kInTheDoorsWaits, ConsoleSeat::StartLock::kKeep);
        } catch (const RunTimeFailure& failure) {
          if (failure.reason == kAnotherDoorRuns) {
            // A hang-up during the hold ends the door as the refusal does.
            kit.SetCarrierLossHook([failure] { throw failure; });
            CompleteEndSignals();  // the hold is a wait: every end signal ends it
            PollInputWait wait(nullptr, &kit.Watch());
            TellCallerTheNodeIsBusy(kit, wait, CallersLineRulesFor(options).paging_off_hold);
          }
          throw;
        }
        ConsoleSeat& seat = *seat_made;
        const int node = seat.node();  // --node auto: the one the seat found free
        failures.SetNode(node);
        if (const std::string skipped = failures.Check(); !skipped.empty()) {
          seat.screen().PrintLine(std::string(kProgram) + ": " + skipped);
          aside.WriteLine(std::string(kProgram) + ": " + skipped);
        }
        seat.WatchLineWhileRunning([&kit] { kit.SerialHasInput(); });
        // What the line could not hold while the door waited to send (the line limit: dropped).
        kit.SetOverflowHook([&failures] {
          failures.Write(std::string(kProgram) +
                         ": the caller sent more than 1 MiB while the door waited to send; the "
                         "rest of it was dropped");
        });
        SpeakerBeeper beeper;
        SleepPauser pauser;
        WatchedKeyboard keyboard(seat.keyboard());
        GiveBackAtFirstWait input_wait(seat.input_wait());
        OptionalParts parts(options, files, node, keyboard, &aside);
        parts.observers.Add(seat);
        // A console may end the call: a new door for a caller who never sent a byte, the SysOp.
        seat.TakeEndRequests([&kit] { return !kit.HeardFromCaller(); });
        parts.asked_end = [&seat]() -> std::optional<CallEnd> {
          switch (seat.asked_end()) {
            case AskedEnd::kNoCaller:
              return CallEnd::kNoCaller;
            case AskedEnd::kBySysOp:
              return CallEnd::kBySysOp;
            case AskedEnd::kNone:
              break;
          }
          return std::nullopt;
        };
        Door door({files, seat.screen(), keyboard, input_wait, beeper, pauser, seat.runner()}, kit);
        parts.Attach(door);
        CallersLineRules rules = CallersLineRulesFor(options);
        rules.first_key_left = [&kit, limit = rules.first_key_limit,
                                started = std::chrono::steady_clock::now()] {
          using std::chrono::milliseconds;
          if (limit.count() <= 0 || kit.HeardFromCaller()) return milliseconds(-1);
          const auto left =
              std::chrono::ceil<milliseconds>(started + limit - std::chrono::steady_clock::now());
          return std::max(left, milliseconds(0));
        };
        door.SetCallersLineRules(rules);
        door.ReadFilesBeforeRewrite();
        door.HoldLockForStart(seat.TakeStartLock());
        try {
          parts.Run(door);
        } catch (const RunTimeFailure& failure) {
          // The console shows it while it still stands; the log gets it from RunMain.
          seat.screen().PrintLine(FailureLine(kProgram, failure));
          throw;
        }
      },
      [&](const std::string& line) {
        failures.Write(line);
        aside.WriteLine(line);
      });
}

// The descriptors the caller's line may be on for these options: the socket, and standard input
// and output. With --socket or --door32 those two stay suspects (a BBS may put the caller on them
// while its command line says otherwise) unless one is the terminal of a shell's job: the SysOp
// who typed the command, who should see why it failed.
std::vector<int> CallersLineFds(const DoorOptions& options) {
  std::vector<int> fds;
  if (options.socket_fd) fds.push_back(*options.socket_fd);
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO}) {
    if (options.stdio || !IsShellJobTerminal(fd)) fds.push_back(fd);
  }
  return fds;
}

// A failure before the call starts: in calldoor.log when the command line says the caller is on
// the door's standard I/O or a socket (nobody reads its terminal), and on standard error unless
// that is the caller's line; on standard error otherwise.
int FailAtStart(const DoorOptions& given, const std::string& line) {
  if (given.stdio || given.socket_fd || given.door32_path) {
    DoorLog(kDoorLogName, given.node.value_or(1)).Write(std::string(kProgram) + ": " + line);
    StandardErrorAside(CallersLineFds(given)).WriteLine(std::string(kProgram) + ": " + line);
  } else {
    std::fprintf(stderr, "%s: %s\n", kProgram, line.c_str());
  }
  return 1;
}

// The options file of the door directory, when there is one.
DoorConfig ReadDoorConfig() {
  // The file directs the door (a page command runs as the door's account), so it is used only
  // when a trusted account keeps it and nobody else may change it.
  DoorDirResult result;
  const auto text =
      ReadDoorDirFile(kDoorConfigName, 65536, {.trust = DoorDirRules::kDirecting}, result);
  if (!text) {
    if (result.problem == DoorDirResult::kMissing) return {{}, ""};
    if (result.problem == DoorDirResult::kLink) {
      return {{}, std::string(kDoorConfigName) + ": " + std::strerror(ELOOP)};
    }
    if (result.problem == DoorDirResult::kDirectory) {
      return {{}, std::string(kDoorConfigName) + ": not a regular file"};
    }
    // Named in full, so the command that mends it can be typed anywhere.
    std::string where = kDoorConfigName;
    if (char* cwd = getcwd(nullptr, 0)) {
      where = std::string(cwd) + "/" + kDoorConfigName;
      std::free(cwd);
    }
    return {{}, TrustRefusal(where, result)};
  }
  return ParseDoorConfig(*text, kDoorConfigName);
}

}  // namespace

int main(int argc, char** argv) {
  brellix::OpenClosedStandardDescriptors();
  brellix::UseOneMallocArena();
  const std::vector<std::string_view> words(argv + (argc > 0 ? 1 : 0), argv + argc);
  const ParsedDoorOptions given = ParseDoorOptions(words);
  if (!given.ok()) {
    std::fprintf(stderr, "%s: %s (see '%s --help')\n", kProgram, given.error.c_str(), kProgram);
    return 1;
  }
  if (given.options.help) {
    std::fputs(DoorUsage().c_str(), stdout);
    return 0;
  }
  if (given.options.version) {
    std::printf("%s (Brellix) 2.00\n", kProgram);
    return 0;
  }
  if (given.options.dir && chdir(given.options.dir->c_str()) != 0) {
    // No door directory to log in: a calldoor.log here would land in the BBS's own directory.
    std::fprintf(stderr, "%s: %s: %s\n", kProgram, given.options.dir->c_str(),
                 std::strerror(errno));
    return 1;
  }
  const DoorConfig config = ReadDoorConfig();
  if (!config.error.empty()) return FailAtStart(given.options, config.error);
  const ParsedDoorOptions parsed = ParseDoorOptions(WordsWithConfig(config, words, given.options));
  if (!parsed.ok()) {
    return FailAtStart(given.options, kDoorConfigName + std::string(": ") + parsed.error);
  }
  const DoorOptions& options = parsed.options;
  // The real-time signals' handlers wait for the first wait (GiveBackAtFirstWait), so the menu
  // does not wait for them; until then such a signal is held, not lost.
  InstallEndSignalsHoldingRealTime();
  if (!options.stdio && !options.socket_fd && !options.door32_path) {
    if (const std::string line = IgnoredWordsLine(parsed.ignored); !line.empty()) {
      std::fprintf(stderr, "%s: %s\n", kProgram, line.c_str());
    }
    return RunOnSerialLine(options);
  }
  StandardErrorAside aside(CallersLineFds(options));
  return RunOnCallersLine(options, parsed.ignored, aside);
}
