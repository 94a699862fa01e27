// ConsoleSeat: the SysOp's screen and keyboard when the caller is on standard I/O or a socket.
//
// Nobody sits at the door's terminal then, so the door's local screen lives in an 80x25 model
// and is mirrored to whoever attaches to the node's console socket (a Unix-domain stream socket,
// mode 0600, in the door directory). Keys typed at the attached console are the local keyboard,
// decoded as the terminal keyboard decodes them. With no console attached nothing blocks and
// nothing piles up beyond the model of the screen. Tune programs started through runner() draw
// on the console and take their keys from it.
//
// The constructor makes the socket (console_socket.h: mode 0600 from the start, peers of the
// door's own user or root only), cleaning up a stale one left by a door that died (never
// attaching to it). Another door already on this node is asked to yield (ghost_yield.h): one
// whose caller never sent a byte ends, and the seat takes the node as soon as its socket has
// gone (a few seconds at most). A socket that cannot be made, or another door that keeps the
// node, ends the program through the run-time failure path naming the socket and the reason
// (kAnotherDoorRuns). --node auto never asks: it takes a free node. The destructor
// removes the socket, if it is still ours. The socket is served on a thread of its own
// (console_service.h), so a console is served while the door waits for input, plays a tune or
// beeps; the thread starts with the seat, or at the first tune or page, the door's waits serving
// the socket until then (Serving). The listing state
// follows the observer calls: "menu" at the menu, "paging" from a page until chat begins (the
// caller who paged waits at the menu for an answer), "chat" in chat.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/console_platform.h"
#include "console/console_service.h"
#include "console/console_socket.h"
#include "console/pty_program_runner.h"
#include "door/door_observer.h"
#include "platform/files.h"
#include "platform/input_wait.h"
#include "platform/keyboard.h"
#include "platform/program_runner.h"
#include "platform/screen.h"
#include "platform/wait_source.h"

namespace brellix {

// The node's console socket in `directory`.
std::string ConsoleSocketPath(const std::string& directory, int node);
// The nodes whose console sockets are in `directory` (live or left by a dead door), in order.
std::vector<int> ConsoleSocketNodes(const std::string& directory);
// The node a file name is the console socket of ("calldoor-node7.sock": 7), if it is one.
std::optional<int> ConsoleSocketNodeOf(std::string_view name);

class ConsoleSeat : public DoorObserver {
 public:
  // `line_event_fd` is what becomes readable when the caller's line may have input
  // (SerialKit::WaitFd), which input_wait() includes in its wait and only ever polls. Node 0 takes
  // the lowest free node (ListenOnFreeNode); node() tells which.
  //
  // The socket is served by the service's thread from the start (kFromTheStart), or by the
  // door's own waits for input until the first tune or page starts the thread (kInTheDoorsWaits:
  // a door at its prompt runs no thread for it; a console that connects while the door sends
  // is answered at its next wait).
  //
  // With StartLock::kKeep the door directory's lock the socket was bound under is kept, not let
  // go, until TakeStartLock takes it: a door hands it to the read and rewrite of PAGE.DAT that
  // follows, so one hold serves both (the seat never waits for the lock while it keeps it).
  enum class Serving { kFromTheStart, kInTheDoorsWaits };
  enum class StartLock { kLetGo, kKeep };
  ConsoleSeat(const std::string& directory, int node, int line_event_fd,
              Serving serving = Serving::kFromTheStart, StartLock start_lock = StartLock::kLetGo);
  // The caller's line as input_wait()'s source (SerialKit::Watch), which outlives the seat;
  // `line_event_fd` (SerialKit::InputEventFd) is what a running tune's wait watches.
  ConsoleSeat(const std::string& directory, int node, WaitSource& line, int line_event_fd,
              Serving serving = Serving::kFromTheStart, StartLock start_lock = StartLock::kLetGo);
  ~ConsoleSeat() override;
  ConsoleSeat(const ConsoleSeat&) = delete;
  ConsoleSeat& operator=(const ConsoleSeat&) = delete;

  Screen& screen();
  Keyboard& keyboard();
  InputWait& input_wait();
  ProgramRunner& runner();

  // Lets a console end the call (YIELD, END: console_protocol.h): `caller_silent` tells, on any
  // thread, whether the caller has sent nothing yet. A granted request ends the door as at a
  // hang-up through RequestEnd (status 0) and asked_end() says why from then on.
  void TakeEndRequests(std::function<bool()> caller_silent);

  // The lock kept with StartLock::kKeep (nullptr when none was kept, or it was taken).
  std::unique_ptr<FileLock> TakeStartLock() { return std::move(start_lock_); }
  AskedEnd asked_end() const { return asked_end_.load(); }

  // What the runner calls when the caller's line has news while a tune runs (the kit's check for
  // a hang-up, which ends the door).
  void WatchLineWhileRunning(std::function<void()> check);

  // DoorObserver: the caller and the state shown when consoles list the running doors (at the
  // menu, paging, in chat); a page also wakes consoles waiting for one.
  void AtMenu(const CallerInfo& caller) override;
  void Paged(const CallerInfo& caller, const std::string& answer) override;
  void InChat(const CallerInfo& caller) override;

  // The socket's path, and the service behind the seat (for tests and the bench).
  const std::string& socket_path() const { return path_; }
  int node() const { return node_; }
  ConsoleService& service() { return *service_; }

 private:
  // Both public constructors: `line` null waits over `line_event_fd` alone.
  ConsoleSeat(const std::string& directory, int node, WaitSource* line, int line_event_fd,
              Serving serving, StartLock start_lock);

  std::unique_ptr<FileLock> start_lock_;  // set while StartService runs, before the service
  std::string path_;
  int node_;
  int line_event_fd_;
  SocketIdentity identity_;
  std::unique_ptr<ConsoleService> service_;
  DoorState state_ = DoorState::kStarting;
  std::atomic<AskedEnd> asked_end_{AskedEnd::kNone};
  ConsoleScreen screen_;
  ConsoleKeyboard keyboard_;
  ConsoleInputWait input_wait_;
  PtyProgramRunner runner_;
};

}  // namespace brellix
