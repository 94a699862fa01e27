#include "console/console_seat.h"

#include <chrono>
#include <thread>
#include <utility>

#include "console/ghost_yield.h"
#include "platform/program_end.h"

namespace brellix {
namespace {

// How long a new door waits for the node's door to answer YIELD (it answers in its next wait
// for keys), for a door that yielded to be gone, and between looks.
constexpr std::chrono::milliseconds kYieldAnswerWait{2000};
constexpr std::chrono::milliseconds kYieldedDoorGoes{3000};
constexpr std::chrono::milliseconds kYieldRetry{10};

// Node 0: the lowest free node, set in `node`.
std::unique_ptr<ConsoleService> StartService(const std::string& directory, int& node,
                                             std::string& path, SocketIdentity& identity,
                                             std::unique_ptr<FileLock>* held) {
  std::string error;
  int fd = -1;
  if (node == 0) {
    fd = ListenOnFreeNode(directory, node, identity, error, held);
    if (fd < 0) FailRunTime(ConsoleSocketPath(directory, node), error);
    path = ConsoleSocketPath(directory, node);
  } else {
    path = ConsoleSocketPath(directory, node);
    fd = ListenConsoleSocket(path, identity, error, held);
    if (fd < 0 && error == kAnotherDoorRuns &&
        AskToYield(path, kYieldAnswerWait) == YieldAnswer::kYielded) {
      // The door there ends at once; the node is free the moment its socket goes.
      const auto deadline = std::chrono::steady_clock::now() + kYieldedDoorGoes;
      while (fd < 0 && error == kAnotherDoorRuns && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(kYieldRetry);
        fd = ListenConsoleSocket(path, identity, error, held);
      }
    }
    if (fd < 0) FailRunTime(path, error);
  }
  return std::make_unique<ConsoleService>(fd, node);
}

// The seat's wait: over the line as a source when the door gives one, else over its event
// descriptor; the door's own waits serve the socket with kInTheDoorsWaits.
ConsoleInputWait InputWaitFor(ConsoleService& service, WaitSource* line, int line_event_fd,
                              ConsoleSeat::Serving serving) {
  ConsoleService* serve = serving == ConsoleSeat::Serving::kInTheDoorsWaits ? &service : nullptr;
  if (line != nullptr) return ConsoleInputWait(service.KeyEventFd(), *line, serve);
  return ConsoleInputWait(service.KeyEventFd(), line_event_fd, serve);
}

}  // namespace

ConsoleSeat::ConsoleSeat(const std::string& directory, int node, int line_event_fd, Serving serving,
                         StartLock start_lock)
    : ConsoleSeat(directory, node, nullptr, line_event_fd, serving, start_lock) {}

ConsoleSeat::ConsoleSeat(const std::string& directory, int node, WaitSource& line,
                         int line_event_fd, Serving serving, StartLock start_lock)
    : ConsoleSeat(directory, node, &line, line_event_fd, serving, start_lock) {}

ConsoleSeat::ConsoleSeat(const std::string& directory, int node, WaitSource* line,
                         int line_event_fd, Serving serving, StartLock start_lock)
    : node_(node),
      line_event_fd_(line_event_fd),
      service_(StartService(directory, node_, path_, identity_,
                            start_lock == StartLock::kKeep ? &start_lock_ : nullptr)),
      screen_(*service_),
      keyboard_(*service_),
      input_wait_(InputWaitFor(*service_, line, line_event_fd, serving)),
      runner_("calldoor", *service_, screen_) {
  if (serving == Serving::kFromTheStart) service_->Serve();
}

ConsoleSeat::~ConsoleSeat() {
  // No new console finds the socket once the door is going.
  RemoveConsoleSocket(path_, identity_);
}

Screen& ConsoleSeat::screen() { return screen_; }
Keyboard& ConsoleSeat::keyboard() { return keyboard_; }
InputWait& ConsoleSeat::input_wait() { return input_wait_; }
ProgramRunner& ConsoleSeat::runner() { return runner_; }

void ConsoleSeat::TakeEndRequests(std::function<bool()> caller_silent) {
  service_->SetEndRequests({std::move(caller_silent), [this](AskedEnd why) {
                              AskedEnd none = AskedEnd::kNone;
                              asked_end_.compare_exchange_strong(none, why);
                              RequestEnd(0);
                            }});
}

void ConsoleSeat::WatchLineWhileRunning(std::function<void()> check) {
  runner_.WatchWhileRunning(line_event_fd_, std::move(check));
}

void ConsoleSeat::AtMenu(const CallerInfo& caller) {
  // A page outlives the return to the menu: Paged then AtMenu still reports paging, until InChat
  // replaces it.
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
