#include "console/console_seat.h"

#include <utility>

#include "platform/program_end.h"

namespace brellix {
namespace {

std::unique_ptr<ConsoleService> StartService(const std::string& path, int node,
                                             SocketIdentity& identity) {
  std::string error;
  int fd = ListenConsoleSocket(path, identity, error);
  if (fd < 0) FailRunTime(path, error);
  return std::make_unique<ConsoleService>(fd, node);
}

}  // namespace

ConsoleSeat::ConsoleSeat(const std::string& directory, int node, int line_event_fd)
    : path_(ConsoleSocketPath(directory, node)),
      line_event_fd_(line_event_fd),
      service_(StartService(path_, node, identity_)),
      screen_(*service_),
      keyboard_(*service_),
      input_wait_(service_->KeyEventFd(), line_event_fd),
      runner_("calldoor", *service_, screen_) {}

ConsoleSeat::~ConsoleSeat() {
  // No new console finds the socket once the door is going.
  RemoveConsoleSocket(path_, identity_);
}

Screen& ConsoleSeat::screen() { return screen_; }
Keyboard& ConsoleSeat::keyboard() { return keyboard_; }
InputWait& ConsoleSeat::input_wait() { return input_wait_; }
ProgramRunner& ConsoleSeat::runner() { return runner_; }

void ConsoleSeat::WatchLineWhileRunning(std::function<void()> check) {
  runner_.WatchWhileRunning(line_event_fd_, std::move(check));
}

void ConsoleSeat::AtMenu(const CallerInfo& caller) {
  if (state_ != DoorState::kPaging) state_ = DoorState::kAtMenu;
  service_->SetStatus(caller.name, state_);
}

void ConsoleSeat::Paged(const CallerInfo& caller, const std::string& answer) {
  state_ = DoorState::kPaging;
  service_->Page(caller.name, answer);
}

void ConsoleSeat::InChat(const CallerInfo& caller) {
  state_ = DoorState::kInChat;
  service_->SetStatus(caller.name, state_);
}

}  // namespace brellix
