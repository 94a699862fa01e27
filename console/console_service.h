// ConsoleService: the door's side of its console socket, on a thread of its own.
//
// The thread starts at Serve() (called again, it does nothing), or at the first AttachProgram or
// Page, which need it. Until then the door's own waits may serve the socket instead
// (PollServing: the door's descriptors and the service's in one poll), so a door that waits at
// its prompt needs no thread; otherwise the model takes every screen operation, and a console
// that connects waits in the socket's backlog to be answered.
//
// It owns the listening socket it is given, the screen model, and every connection: the one
// attached console, clients that have yet to say what they want, and consoles waiting for a page.
// The thread sleeps in poll() with nothing to time (no wake-ups while idle) and never blocks on a
// client: every socket is non-blocking. It accepts clients of the door's own user or root only
// (SO_PEERCRED) and answers them as console_protocol.h says; one console at a time: another is
// told who holds it and closed. It never ends the program and never throws.
//
// The door's thread calls the rest. Screen operations change the model and, with a console
// attached, send the change at once without waiting; what the console has not taken is kept up
// to kBacklogLimit bytes, beyond which it is dropped and the console gets the whole screen again
// once it reads. With no console attached only the model changes. Keys from the console are
// decoded by a KeyDecoder (NextKey; KeyEventFd becomes readable when keys may be waiting), except
// while a program's terminal is attached (AttachProgram): then the console's bytes go to that
// terminal as they are, and what the program writes there is interpreted onto the screen
// (ansi_interpreter.h) and sent on. DetachProgram takes the rest of the program's output and
// stops using the descriptor, which stays the caller's to close; keys the program never read
// (typed after it stopped reading, while it was ending) are taken back from `terminal_slave`
// and become the door's keys, ahead of any typed later, so none is lost.
//
// YIELD and END (console_protocol.h) act only through the EndRequests the door gives: YIELD is
// granted when `caller_silent` says the caller has sent nothing, END always; the answer line is
// sent, then `end` is called once with why (on whichever thread serves, so it must only record
// and wake), then the client is closed. Without EndRequests, YIELD is answered KEPT and END
// closed unanswered.
//
// All state is behind one mutex; the thread blocks every signal, so end signals reach the door's
// thread.
#pragma once

#include <poll.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "console/ansi_interpreter.h"
#include "console/console_protocol.h"
#include "console/console_socket.h"
#include "console/screen_model.h"
#include "platform/key_decoder.h"
#include "platform/poll_set.h"

namespace brellix {

// Why a console asked the door to end.
enum class AskedEnd { kNone, kNoCaller, kBySysOp };

class ConsoleService {
 public:
  static constexpr std::size_t kBacklogLimit = 64 * 1024;

  struct EndRequests {
    std::function<bool()> caller_silent;
    std::function<void(AskedEnd)> end;
  };

  ConsoleService(int listen_fd, int node);
  ~ConsoleService();
  ConsoleService(const ConsoleService&) = delete;
  ConsoleService& operator=(const ConsoleService&) = delete;

  // What YIELD and END use (see above); the door's thread, at any time.
  void SetEndRequests(EndRequests requests);

  // Starts serving the socket, unless it is served already. The door's thread only.
  void Serve();
  // Whether the thread serves the socket. The door's thread only.
  bool Serving() const { return thread_.joinable(); }
  // The door's wait while no thread serves: polls `own` (the door's descriptors) with the
  // service's for at most `timeout_ms` (-1: no limit), serves what is ready and sets `own`'s
  // revents. Gives how many of `own` are ready, 0 when none is (the time ran out, or only the
  // service had something), -1 with errno when poll failed. The door's descriptors in `own` must
  // stay open from one call to the next while they are given. KeyEventFd() among `own` is not
  // polled: only these waits take keys in then, so it is ready (POLLIN, with nothing to drain)
  // when one of them took keys that no wait has reported yet.
  int PollServing(std::span<pollfd> own, int timeout_ms);

  void Print(std::string_view text);
  void PrintLine(std::string_view text);
  void SetColor(int color);
  void Clear();

  std::string NextKey();
  int KeyEventFd() const { return key_event_; }

  void SetStatus(std::string_view caller, DoorState state);
  void Page(std::string_view caller, std::string_view answer);

  void AttachProgram(int terminal_master);
  void DetachProgram(int terminal_slave = -1);

  // For tests and the bench: the screen as text, and whether a console is attached.
  std::string ScreenText();
  bool Attached();

 private:
  struct Client {
    int fd = -1;
    Peer peer;
    std::string received;
    std::chrono::steady_clock::time_point deadline;
  };

  // Where the service's descriptors sit in a wait's poll set.
  struct WaitPlan {
    std::size_t wake_at = 0, listen_at = 0, holder_at = 0, program_at = 0, waiters_at = 0,
                pending_at = 0, end = 0;
    unsigned generation = 0;
  };

  void Loop();
  // Under the mutex: what is owed before a wait (a broken holder closed, pages sent), then the
  // service's descriptors appended to `fds`; gives the wait's timeout (-1: none).
  int PrepareWait(std::vector<pollfd>& fds, WaitPlan& plan);
  // Under the mutex, after the poll: serves what `fds` found ready.
  void HandleWait(const std::vector<pollfd>& fds, const WaitPlan& plan);
  void Accept();
  // Answers YIELD or END on `client` and closes it; asks the door to end when granted.
  void AnswerEnd(Client& client, RequestKind kind);
  bool ReadPending(Client& client, bool timed_out);
  void Attach(Client& client, bool announce, std::string_view keys);
  void ReadHolder();
  void TakeKeys(std::string_view bytes);
  void ReadProgram();
  void Flush();
  std::string* Echo();
  void Echoed();
  void CloseHolder();
  void Wake();

  const int listen_fd_;
  const int node_;
  int wake_ = -1;  // made by Serve()
  int key_event_ = -1;

  std::mutex mutex_;
  bool stop_ = false;
  ScreenModel model_;
  AnsiInterpreter interpreter_{model_};
  KeyDecoder keys_;
  std::string caller_;
  DoorState state_ = DoorState::kStarting;
  std::vector<std::string> pages_;  // page lines for the waiting consoles
  std::string paging_line_;         // the page line while the door pages, else ""

  Client holder_;  // fd -1 when no console is attached
  std::string backlog_;
  bool redraw_ = false;
  bool holder_broken_ = false;
  bool writable_armed_ = false;  // the thread waits for the holder to take more
  bool keys_throttled_ = false;  // the thread leaves the holder's bytes in its socket

  std::vector<Client> pending_;
  std::vector<Client> waiters_;

  int program_ = -1;  // the attached program's terminal master
  bool program_ended_ = false;
  unsigned program_generation_ = 0;

  std::vector<pollfd> door_fds_;  // PollServing's poll set, kept between waits
  PollSet door_set_;              // the same, registered with the kernel while it lasts
  // Set by Serve() before the thread starts: until then nothing but the door's own waits (which
  // look at everything before they sleep) serves, so nothing signals the wake descriptor, and
  // keys taken in are kept as keys_taken_ instead of signalling the key event.
  bool threaded_ = false;
  bool keys_taken_ = false;

  EndRequests end_requests_;
  bool end_asked_ = false;

  std::thread thread_;
};

}  // namespace brellix
