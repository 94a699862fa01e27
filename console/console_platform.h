// The door's screen, keyboard and input wait over a ConsoleService: what the door's routines use
// in place of the terminal when its SysOp is on the console socket.
//
// ConsoleScreen hands every operation to the service's screen model (and so to the attached
// console). ConsoleKeyboard gives the console's next key, as KeyDecoder decodes it, or "" at once
// when none is waiting. ConsoleInputWait blocks, with no timeout, until the console may have a
// key, the caller's line may have input, or an end signal arrives (then it ends the program
// through ThrowIfEndSignal). The line is a WaitSource (the serial kit: its own descriptor in the
// wait, and told what the wait saw) or a bare event descriptor; the signalled descriptors are
// drained, and one that reports an error is left out of later waits. It may return early;
// callers poll again after it.
#pragma once

#include <string>
#include <string_view>

#include "console/console_service.h"
#include "platform/input_wait.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "platform/wait_source.h"

namespace brellix {

class ConsoleScreen : public Screen {
 public:
  explicit ConsoleScreen(ConsoleService& service) : service_(service) {}
  void Print(std::string_view text) override { service_.Print(text); }
  void PrintLine(std::string_view text) override { service_.PrintLine(text); }
  void SetColor(int color) override { service_.SetColor(color); }
  void Clear() override { service_.Clear(); }

 private:
  ConsoleService& service_;
};

class ConsoleKeyboard : public Keyboard {
 public:
  explicit ConsoleKeyboard(ConsoleService& service) : service_(service) {}
  std::string Poll() override { return service_.NextKey(); }

 private:
  ConsoleService& service_;
};

class ConsoleInputWait : public InputWait {
 public:
  // `serve`, when given, is served by this wait (ConsoleService::PollServing) while no thread
  // serves it.
  ConsoleInputWait(int key_event_fd, int line_event_fd, ConsoleService* serve = nullptr)
      : key_event_fd_(key_event_fd), line_event_fd_(line_event_fd), serve_(serve) {}
  // The line as a source, which outlives the wait.
  ConsoleInputWait(int key_event_fd, WaitSource& line, ConsoleService* serve = nullptr)
      : key_event_fd_(key_event_fd), line_(&line), serve_(serve) {}
  void WaitForInput() override;
  // A negative limit waits for ever.
  bool WaitForInputFor(std::chrono::milliseconds limit) override;

 private:
  int key_event_fd_;
  int line_event_fd_ = -1;
  WaitSource* line_ = nullptr;
  bool drain_line_event_ = true;
  ConsoleService* serve_;
};

}  // namespace brellix
