// SerialKit: the door's one serial line, SerialOpen ... SerialSendText over a SerialPort.
//
// States: closed (the start, and after SerialClose), local mode (SerialOpen with port 0) and
// open (ports 1-4). While closed or local, sends go nowhere and no input arrives. Port n opens
// the device COMn in the device directory (the current one unless a test gives another), found
// regardless of letter case, when one exists there, and /dev/ttyS(n-1) otherwise. A port that
// cannot be opened or set up ends the door through the run-time failure path naming the device
// and its reason, leaving no device open and its settings as they were. SerialOpen on the open port
// applies the speed again and keeps the receive ring and the settings saved at the first open;
// SerialOpen with another port, or with port 0, first closes the open line. Any port number other
// than 1-4 means local mode.
//
// A kit made for the caller's line (CallersLine: the caller on standard I/O or a socket, as a
// BBS hands it over) has one line only: SerialOpen with any port number, 0 and those outside
// 1-4 included, opens that line, named `name` in failure lines, and the speed only goes to the
// port's Configure, which such a port ignores. The drop file's port and speed items then never
// choose where the caller is.
//
// While open, a receive thread moves what the caller sends into the 1024-byte ring (see
// receive_ring.h: when full, new bytes are lost) and makes InputEventFd() readable whenever bytes
// arrive or the line hangs up; whoever waits on it drains it. The thread sleeps in poll and is
// woken through a descriptor of its own at close, so an idle line costs no CPU.
//
// On the caller's line three things differ, because what the caller types arrives in network
// packets rather than from a UART. SerialReadChunk gives one key at a time (KeyCutter: a byte,
// or an escape sequence however it was split), so a digit and Enter in one packet are two
// chunks. A full ring stops the reading instead of dropping: the kernel and the BBS hold the
// rest until the door takes keys out (a hang-up is still seen meanwhile). SerialClearInput
// throws away the ring and also what the descriptor holds at that moment. The port's protocol
// answers (telnet) go out from SerialHasInput and SerialSendText, between the door's writes.
//
// While the door waits for keys (SerialAwaitKeys(true) until SerialAwaitKeys(false), a line
// input) on a port with a descriptor, and once the door's waits watch the line (Watch(), or
// WaitFd() handed out), the receive thread is parked (it reads nothing and watches nothing but
// its wake descriptor) and the door's own thread reads the line: SerialHasInput reads what is
// there into the same ring, so a key costs one wake-up and no thread hop. The rules stay: the
// serial line takes in everything that has arrived and loses what the ring cannot hold, the
// caller's lines read only what fits, a hang-up is seen. Outside a line input (a tune, the
// beeps) the receive thread reads as before. When the line was watched before SerialOpen, the
// receive thread is started only when the door first leaves a line input: until then (the menu
// being sent, the first prompt) the door's thread is the reader, a send sees a hang-up itself,
// and SerialClearInput throws away what the line holds as well as the ring, so what was typed
// meanwhile goes exactly as the receive thread's ring would have.
//
// As the door's waits' WaitSource (Watch()) the kit puts in the wait the line's own descriptor
// while the door's thread reads it, and the event descriptor otherwise (drained when the wait
// finds it readable). A read that found all there was (less than it had room for) is then the
// last look until a wait says the line has input again, so a key costs one wait and one read.
// WaitFd() is the same for waits that only poll: an epoll set holding the event descriptor and,
// while the door's thread reads, the line; the kit cannot know when such a wait woke, so while
// WaitFd() is out it looks at the line at every SerialHasInput.
//
// Never waiting on a BBS that waits on the door: on the caller's lines, whenever a send has to
// wait for room, the door's thread goes on reading the line (the receive thread parked meanwhile)
// into a holding buffer beyond the ring, at most kHoldLimit bytes; what comes beyond that is
// dropped, and the overflow hook (SetOverflowHook) is told once per line. A BBS that writes the
// caller's input to the door with blocking writes before it reads the door's output (Synchronet's
// Standard I/O) is so never left blocked. The held bytes are the line's next input, in order,
// before anything read later: the ring takes them as it has room, as if they arrived then, and
// SerialClearInput throws them away with the rest. The send stall limit counts only time in
// which the other side takes nothing and sends nothing.
//
// Carrier loss (DCD low, the other side of a pseudo-terminal hanging up, or a send that makes no
// progress for the send stall limit, 30 s unless set) calls the carrier-loss hook from
// SerialHasInput (which then gives 0) and from SerialSendText (which stops and drops the rest).
// The default hook ends the door through the normal end path, so the destructors close the line
// and the door never runs on after the caller has gone. SerialReadByte ignores the carrier.
// A send waiting for room also watches for the end signals, which end the door at once.
// The destructor closes an open line. Every call except the receive thread's work happens on the
// door's thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "door/serial/key_cutter.h"
#include "door/serial/receive_ring.h"
#include "door/serial/serial_line.h"
#include "door/serial/serial_port.h"
#include "platform/wait_source.h"

namespace brellix {

// The speed the line runs at when `requested` bits per second are asked for: the UART divisor
// is 115200 / requested, truncated, and never 0 (a request of 0 or above 115200 runs at 115200).
std::uint32_t LineSpeedFor(std::uint32_t requested);

// The device opened for port 1-4 (see above), `directory` standing for the current directory.
std::string DeviceForPort(int port, const std::string& directory);

// The caller's one line, whatever port the door asks for; `name` names it in failure lines.
struct CallersLine {
  std::string name;
};

class SerialKit : public SerialLine, public WaitSource {
 public:
  // The kit over the real serial devices.
  SerialKit();
  // The kit over `port`, looking for COMn devices in `device_directory`.
  explicit SerialKit(std::unique_ptr<SerialPort> port, std::string device_directory = ".");
  // The kit over the caller's line `port`: every SerialOpen opens it.
  SerialKit(std::unique_ptr<SerialPort> port, CallersLine line);
  SerialKit(const SerialKit&) = delete;
  SerialKit& operator=(const SerialKit&) = delete;
  ~SerialKit() override;

  void SerialOpen(std::int16_t port, std::int16_t irq, std::int16_t data_bits, std::int16_t parity,
                  std::uint32_t speed, std::int16_t flow) override;
  void SerialClose() override;
  void SerialClearInput() override;
  std::int16_t SerialHasInput() override;
  std::int16_t SerialReadByte() override;
  void SerialSendText(std::string_view text) override;
  std::string SerialReadChunk() override;
  void SerialAwaitKeys(bool awaiting) override;

  // Readable (an eventfd counter) after bytes arrived or the line hung up.
  int InputEventFd() const { return event_fd_; }

  // What the door's waits watch: readable whenever InputEventFd() is and, while the door waits for
  // keys, whenever the line has input or hangs up. Reading it does nothing; SerialHasInput clears
  // it. Made at the first call; from then on SerialAwaitKeys parks the receive thread.
  int WaitFd();

  // The kit as the door's waits' source for the line (see above); from the first call on
  // SerialAwaitKeys parks the receive thread.
  WaitSource& Watch() {
    watched_ = true;
    return *this;
  }
  pollfd WaitEntry() override;
  void Waited(short revents) override;

  // Whether anything at all has come from the caller on this line (a key, a telnet answer, bytes
  // thrown away); false on the serial line. Any thread.
  bool HeardFromCaller() const { return port_->HeardFromPeer(); }

  // What carrier loss does; the hook may end the program or return.
  void SetCarrierLossHook(std::function<void()> hook);

  // How long a send may make no progress before the caller counts as gone.
  void SetSendStallLimit(std::chrono::milliseconds limit) { stall_limit_ = limit; }

  // The most a caller's line holds beyond the ring while the door waits to send.
  static constexpr std::size_t kHoldLimit = std::size_t{1} << 20;
  // Called (on the door's thread) the first time the holding buffer drops bytes on this line.
  void SetOverflowHook(std::function<void()> hook) { overflow_hook_ = std::move(hook); }

 private:
  enum class State { kClosed, kLocal, kOpen };

  void CloseLine();
  void ReceiveLoop();
  bool Woken();
  void SignalInput();
  bool CarrierLost();
  void NoteRoom();
  // The receive thread while parked: false when the line closes.
  bool StayParked();
  // The door's thread while the receive thread is parked: what the line holds, into the ring.
  void ReadHere();
  // At the open: the line into the wait set for the door's thread to read; false where it cannot.
  bool ReadOnDoorsThread();
  void StartReceiver();
  // The door's thread, while it is the line's only reader and a send waits: what the line holds
  // now into the holding buffer.
  void HoldWhileSending();
  // Moves held bytes into the ring, at most `room`; false when none were held. Either reader.
  bool TakeHeld(std::size_t room);
  // With held_mutex_ held: the holding buffer empty, and holding_ saying so.
  void DropHeld();
  // Parks the receive thread for a send that has to wait; false when it has gone (hung up).
  bool ParkForSend();
  void Unpark();

  std::unique_ptr<SerialPort> port_;
  std::string device_directory_;
  std::optional<std::string> callers_line_;
  State state_ = State::kClosed;
  int open_port_ = 0;
  ReceiveRing ring_;
  // Set by whoever reads when the line hangs up, and by a stalled send; cleared only while no
  // receive thread runs.
  std::atomic<bool> hung_up_{false};
  // The caller's line: the receive thread waits for room (set by it, cleared by whoever wakes
  // it). Set at close, so the thread knows a wake-up means the end.
  std::atomic<bool> waiting_for_room_{false};
  std::atomic<bool> closing_{false};
  KeyCutter cutter_;
  std::deque<std::string> keys_;
  int event_fd_ = -1;
  int wake_fd_ = -1;
  int wait_fd_ = -1;  // an epoll set: event_fd_, and the line while the door reads it
  // Parking: the door asks (park_) and the receive thread answers (parked_) under park_mutex_,
  // which also hands the ring's producer side and the port's reading from one thread to the
  // other. receiver_done_ is set when the receive thread has returned (the line hung up).
  std::mutex park_mutex_;
  std::condition_variable park_changed_;
  std::atomic<bool> park_{false};
  bool parked_ = false;
  bool receiver_done_ = false;
  bool door_reads_ = false;  // the door's thread only
  // The door's thread: Watch() was called; the last wait's entry was the line; the line may hold
  // input that no read has taken (false after a read that found all there was, until a wait
  // says the line has input).
  bool watched_ = false;
  bool entry_is_line_ = false;
  bool look_ = true;
  std::thread receiver_;
  std::function<void()> carrier_loss_hook_;
  // The holding buffer: held_[held_at_...] is the line's next input. Guarded by held_mutex_, as
  // the receive thread takes from it while the door's thread may clear it.
  std::mutex held_mutex_;
  std::string held_;
  std::size_t held_at_ = 0;
  // Whether held_ has bytes not yet taken; written under held_mutex_, read first without it.
  std::atomic<bool> holding_{false};
  bool overflowed_ = false;
  std::function<void()> overflow_hook_;
  std::chrono::milliseconds stall_limit_{std::chrono::seconds(30)};
};

}  // namespace brellix
