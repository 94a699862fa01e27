/*
 * Runs a named program as a child with the keyboard suspended around it, and turns a failed start
 * into a line on the screen.
 */
#include "platform/posix_program_runner.h"

#include <utility>

#include "platform/child_program.h"

namespace brellix {
namespace {

// Resume sits in the destructor so that the keyboard comes back even when RunChildProgram throws,
// as it does when the watch's check ends the door.
class Resumed {
 public:
  explicit Resumed(TerminalKeyboard& keyboard) : keyboard_(keyboard) { keyboard_.Suspend(); }
  ~Resumed() { keyboard_.Resume(); }
  Resumed(const Resumed&) = delete;
  Resumed& operator=(const Resumed&) = delete;

 private:
  TerminalKeyboard& keyboard_;
};

}  // namespace

PosixProgramRunner::PosixProgramRunner(std::string program_name, Screen& screen,
                                       TerminalKeyboard& keyboard)
    : program_name_(std::move(program_name)), screen_(screen), keyboard_(keyboard) {}

void PosixProgramRunner::Run(const std::string& name) {
  Resumed resumed(keyboard_);
  std::string error = RunChildProgram(name, "", watch_);
  if (!error.empty()) screen_.PrintLine(program_name_ + ": " + name + ": cannot start: " + error);
}

// Call before Run, which hands over the stored watch; a second call replaces the first.
void PosixProgramRunner::WatchWhileRunning(int fd, std::function<void()> check) {
  watch_ = {fd, std::move(check)};
}

}  // namespace brellix
