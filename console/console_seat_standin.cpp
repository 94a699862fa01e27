// STAND-IN for the SysOp console seat, so that the door's standard I/O and socket modes build
// and run before the real console exists; it is replaced by the real implementation of
// console/console_seat.h. It makes no socket and keeps nothing: the screen drops what is
// shown, the keyboard never has a key, the input wait sleeps on the caller line's event
// descriptor and the end signals, and the runner starts tune programs with standard input,
// output and error on /dev/null (the door has pointed them there in these modes).
//
// The header gives the seat no members, so the stand-in keeps its one seat's parts here.
#include <memory>

#include "console/console_seat.h"
#include "platform/poll_input_wait.h"
#include "platform/posix_program_runner.h"
#include "platform/terminal_keyboard.h"

namespace brellix {
namespace {

class NoScreen : public Screen {
 public:
  void Print(std::string_view) override {}
  void PrintLine(std::string_view) override {}
  void SetColor(int) override {}
  void Clear() override {}
};

class NoKeys : public Keyboard {
 public:
  std::string Poll() override { return ""; }
};

struct StandInParts {
  explicit StandInParts(int line_event_fd)
      : null_keyboard(-1),
        input_wait(-1, line_event_fd),
        runner("calldoor", screen, null_keyboard) {}
  NoScreen screen;
  NoKeys keyboard;
  // Not a terminal: the runner has no keyboard mode to hand over.
  TerminalKeyboard null_keyboard;
  PollInputWait input_wait;
  PosixProgramRunner runner;
};

std::unique_ptr<StandInParts> parts;

}  // namespace

std::string ConsoleSocketPath(const std::string& directory, int node) {
  return directory + "/calldoor-node" + std::to_string(node) + ".sock";
}

ConsoleSeat::ConsoleSeat(const std::string&, int, int line_event_fd) {
  parts = std::make_unique<StandInParts>(line_event_fd);
}

ConsoleSeat::~ConsoleSeat() { parts.reset(); }

Screen& ConsoleSeat::screen() { return parts->screen; }
Keyboard& ConsoleSeat::keyboard() { return parts->keyboard; }
InputWait& ConsoleSeat::input_wait() { return parts->input_wait; }
ProgramRunner& ConsoleSeat::runner() { return parts->runner; }

void ConsoleSeat::AtMenu(const CallerInfo&) {}
void ConsoleSeat::Paged(const CallerInfo&, const std::string&) {}
void ConsoleSeat::InChat(const CallerInfo&) {}

}  // namespace brellix
