// ConsoleSeat: the SysOp's screen and keyboard when the caller is on standard I/O or a socket.
//
// Nobody sits at the door's terminal then, so the door's local screen lives in an 80x25 model
// and is mirrored to whoever attaches to the node's console socket (a Unix-domain stream socket,
// mode 0600, in the door directory). Keys typed at the attached console are the local keyboard,
// decoded as the terminal keyboard decodes them. With no console attached nothing blocks and
// nothing piles up beyond the model of the screen. Tune programs started through runner() draw
// on the console and take their keys from it.
//
// The constructor makes the socket, cleaning up a stale one left by a door that died (never
// connecting to it); a socket that cannot be made ends the program through the run-time failure
// path naming the socket and the reason. The destructor removes the socket.
#pragma once

#include <string>

#include "door/door_observer.h"
#include "platform/input_wait.h"
#include "platform/keyboard.h"
#include "platform/program_runner.h"
#include "platform/screen.h"

namespace brellix {

// The node's console socket in `directory`.
std::string ConsoleSocketPath(const std::string& directory, int node);

class ConsoleSeat : public DoorObserver {
 public:
  // `line_event_fd` is the caller line's input event descriptor (SerialKit::InputEventFd), which
  // input_wait() includes in its wait.
  ConsoleSeat(const std::string& directory, int node, int line_event_fd);
  ~ConsoleSeat() override;
  ConsoleSeat(const ConsoleSeat&) = delete;
  ConsoleSeat& operator=(const ConsoleSeat&) = delete;

  Screen& screen();
  Keyboard& keyboard();
  InputWait& input_wait();
  ProgramRunner& runner();

  // DoorObserver: the caller and the state shown when consoles list the running doors (at the
  // menu, paging, in chat); a page also wakes consoles waiting for one.
  void AtMenu(const CallerInfo& caller) override;
  void Paged(const CallerInfo& caller, const std::string& answer) override;
  void InChat(const CallerInfo& caller) override;
};

}  // namespace brellix
