#include "door/serial/serial_kit.h"

#include <poll.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

#include "door/serial/posix_serial_port.h"
#include "platform/case_insensitive_path.h"
#include "platform/program_end.h"

namespace brellix {
namespace {

constexpr std::uint32_t kUartClock = 115200;
// The most the serial line takes in at one look on the door's thread, so a caller who never
// stops sending cannot hold the door there.
constexpr std::size_t kMostPerLook = 1 << 16;

int NewEventFd() {
  const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) FailRunTime("serial line", std::strerror(errno));
  return fd;
}

void Bump(int fd) {
  const std::uint64_t one = 1;
  // A full counter is still readable, which is all a waiter needs.
  [[maybe_unused]] const ssize_t n = write(fd, &one, sizeof one);
}

void Drain(int fd) {
  std::uint64_t count;
  [[maybe_unused]] const ssize_t n = read(fd, &count, sizeof count);
}

}  // namespace

std::uint32_t LineSpeedFor(std::uint32_t requested) {
  std::uint32_t divisor = requested == 0 ? 0 : kUartClock / requested;
  if (divisor == 0) divisor = 1;
  return kUartClock / divisor;
}

std::string DeviceForPort(int port, const std::string& directory) {
  const std::string name = "COM" + std::to_string(port);
  const std::string local =
      ResolveCaseInsensitive(directory == "." ? name : directory + "/" + name);
  struct stat info;
  if (lstat(local.c_str(), &info) == 0) return local;
  return "/dev/ttyS" + std::to_string(port - 1);
}

SerialKit::SerialKit() : SerialKit(std::make_unique<PosixSerialPort>()) {}

SerialKit::SerialKit(std::unique_ptr<SerialPort> port, std::string device_directory)
    : port_(std::move(port)),
      device_directory_(std::move(device_directory)),
      carrier_loss_hook_([] { EndProgram(0); }) {
  event_fd_ = NewEventFd();
  try {
    wake_fd_ = NewEventFd();
  } catch (...) {
    close(event_fd_);
    throw;
  }
}

SerialKit::SerialKit(std::unique_ptr<SerialPort> port, CallersLine line)
    : SerialKit(std::move(port)) {
  callers_line_ = std::move(line.name);
}

SerialKit::~SerialKit() {
  if (state_ == State::kOpen) CloseLine();
  if (wait_fd_ >= 0) close(wait_fd_);
  close(wake_fd_);
  close(event_fd_);
}

void SerialKit::SetCarrierLossHook(std::function<void()> hook) {
  carrier_loss_hook_ = std::move(hook);
}

void SerialKit::SerialOpen(std::int16_t port, std::int16_t /*irq*/, std::int16_t /*data_bits*/,
                           std::int16_t /*parity*/, std::uint32_t speed, std::int16_t /*flow*/) {
  // The line is always 8N1 without flow control and the interrupt is the receive thread, so
  // only the port and the speed mean anything here.
  if (callers_line_) port = 1;
  if (port < 1 || port > 4) {
    if (state_ == State::kOpen) CloseLine();
    state_ = State::kLocal;
    return;
  }
  if (state_ == State::kOpen && port == open_port_) {
    // A failure here leaves the line as it runs; a line that has hung up under us is reported by
    // the next SerialHasInput or SerialSendText through the hook, not as a device failure.
    port_->Configure(LineSpeedFor(speed));
    return;
  }
  if (state_ == State::kOpen) CloseLine();

  const std::string device =
      callers_line_ ? *callers_line_ : DeviceForPort(port, device_directory_);
  if (int error = port_->Open(device)) FailRunTime(device, std::strerror(error));
  if (int error = port_->Configure(LineSpeedFor(speed))) {
    port_->Close();
    FailRunTime(device, std::strerror(error));
  }
  ring_.Clear();
  cutter_.Clear();
  keys_.clear();
  {
    std::lock_guard lock(held_mutex_);
    DropHeld();
  }
  hung_up_ = false;
  closing_ = false;
  state_ = State::kOpen;
  open_port_ = port;
  // Until the door first leaves a line input its own thread reads the line, as in one: the
  // menu goes out and the first prompt is reached without a receive thread.
  if (!ReadOnDoorsThread()) StartReceiver();
}

void SerialKit::StartReceiver() {
  park_ = false;
  parked_ = false;
  receiver_done_ = false;
  receiver_ = std::thread([this] {
    ReceiveLoop();
    {
      std::lock_guard lock(park_mutex_);
      receiver_done_ = true;
    }
    park_changed_.notify_all();
  });
}

bool SerialKit::ReadOnDoorsThread() {
  const int line_fd = port_->InputDescriptor();
  if ((wait_fd_ < 0 && !watched_) || line_fd < 0) return false;
  if (wait_fd_ >= 0) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = line_fd;
    // A descriptor epoll cannot watch is left to the receive thread.
    if (epoll_ctl(wait_fd_, EPOLL_CTL_ADD, line_fd, &event) != 0) return false;
  }
  door_reads_ = true;
  look_ = true;
  return true;
}

pollfd SerialKit::WaitEntry() {
  entry_is_line_ = state_ == State::kOpen && door_reads_;
  return {entry_is_line_ ? port_->InputDescriptor() : event_fd_, POLLIN, 0};
}

void SerialKit::Waited(short revents) {
  if (revents == 0) return;
  if (entry_is_line_) {
    look_ = true;
  } else if (revents & POLLIN) {
    Drain(event_fd_);
  }
}

void SerialKit::SerialClose() {
  if (state_ == State::kOpen) CloseLine();
}

void SerialKit::CloseLine() {
  if (door_reads_) {
    if (wait_fd_ >= 0) epoll_ctl(wait_fd_, EPOLL_CTL_DEL, port_->InputDescriptor(), nullptr);
    door_reads_ = false;
  }
  closing_ = true;
  if (receiver_.joinable()) {
    Bump(wake_fd_);
    receiver_.join();
  }
  Drain(wake_fd_);
  port_->Close();
  ring_.Clear();
  cutter_.Clear();
  keys_.clear();
  {
    std::lock_guard lock(held_mutex_);
    DropHeld();
  }
  hung_up_ = false;
  state_ = State::kClosed;
  open_port_ = 0;
}

void SerialKit::SerialClearInput() {
  // On the caller's line a full ring means the kernel holds the rest of what was typed: it goes
  // too. The receive thread reads nothing while the ring is full, so the descriptor is the door
  // thread's until the ring has room again. Where the door's thread reads, what the line holds
  // has been moved into the ring by nobody: it goes, on every line.
  if (door_reads_ || (callers_line_ && state_ == State::kOpen && ring_.Full())) {
    port_->DiscardWaiting();
  }
  {
    std::lock_guard lock(held_mutex_);
    DropHeld();
  }
  ring_.Clear();
  cutter_.Clear();
  keys_.clear();
  NoteRoom();
}

int SerialKit::WaitFd() {
  if (wait_fd_ >= 0) return wait_fd_;
  wait_fd_ = epoll_create1(EPOLL_CLOEXEC);
  if (wait_fd_ < 0) FailRunTime("serial line", std::strerror(errno));
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = event_fd_;
  if (epoll_ctl(wait_fd_, EPOLL_CTL_ADD, event_fd_, &event) != 0) {
    const int error = errno;
    close(wait_fd_);
    wait_fd_ = -1;
    FailRunTime("serial line", std::strerror(error));
  }
  return wait_fd_;
}

void SerialKit::SerialAwaitKeys(bool awaiting) {
  if (awaiting == door_reads_) return;
  if (!awaiting) {
    if (wait_fd_ >= 0) epoll_ctl(wait_fd_, EPOLL_CTL_DEL, port_->InputDescriptor(), nullptr);
    door_reads_ = false;
    if (!receiver_.joinable()) {
      // The first line input is over: from here the receive thread reads whenever the door
      // does not. What the door's thread read is in the ring, the receive thread fills it on.
      StartReceiver();
      return;
    }
    {
      std::lock_guard lock(park_mutex_);
      park_ = false;
    }
    Bump(wake_fd_);
    return;
  }
  const int line_fd = port_->InputDescriptor();
  if (state_ != State::kOpen || (wait_fd_ < 0 && !watched_) || line_fd < 0) return;
  {
    std::unique_lock lock(park_mutex_);
    park_ = true;
    Bump(wake_fd_);
    park_changed_.wait(lock, [this] { return parked_ || receiver_done_; });
    if (!parked_) {
      // The line has hung up and the receive thread has gone; the next look reports it.
      park_ = false;
      return;
    }
  }
  // From here the door's thread is the only one reading the line and filling the ring. Nothing
  // signals the event counter any more; what it holds is stale.
  Drain(event_fd_);
  if (!ReadOnDoorsThread()) {
    // A descriptor epoll cannot watch: the receive thread goes on reading it.
    {
      std::lock_guard lock(park_mutex_);
      park_ = false;
    }
    Bump(wake_fd_);
  }
}

void SerialKit::ReadHere() {
  if (!ring_.Empty() || !keys_.empty()) return;
  // What was held while a send waited comes before anything the line holds now.
  if (callers_line_ && TakeHeld(ring_.Room())) return;
  // Every wait watches the line itself and tells when it has input again.
  if (!look_ && wait_fd_ < 0) return;
  std::array<std::uint8_t, 256> buffer;
  for (std::size_t taken = 0; taken < kMostPerLook;) {
    std::span<std::uint8_t> room(buffer);
    // The caller's lines read only what the ring takes (the kernel holds the rest) and come back
    // when it is empty; the serial line takes in all that has arrived, as the UART's interrupt
    // would have, and what the ring cannot hold is lost.
    if (callers_line_) room = room.first(std::min(room.size(), ring_.Room()));
    const SerialPort::ReadResult result = port_->ReadWaiting(room);
    switch (result.status) {
      case SerialPort::ReadStatus::kData:
        ring_.Push(std::span(room.data(), result.count));
        taken += result.count;
        // A read short of the room found all there was.
        if (result.count < room.size()) {
          look_ = false;
          return;
        }
        if (callers_line_) return;
        break;
      case SerialPort::ReadStatus::kHangUp:
        hung_up_ = true;
        return;
      case SerialPort::ReadStatus::kAnswers:
        return;
      case SerialPort::ReadStatus::kWoken:
        look_ = false;
        return;
    }
  }
}

std::int16_t SerialKit::SerialHasInput() {
  if (state_ != State::kOpen) return 0;
  if (door_reads_) {
    ReadHere();
  } else if (wait_fd_ >= 0) {
    // Waits on WaitFd() cannot clear the event counter by reading; this does.
    Drain(event_fd_);
  }
  if (callers_line_) port_->SendAnswers(stall_limit_, EndSignalFd());
  if (CarrierLost()) {
    carrier_loss_hook_();
    return 0;
  }
  return ring_.Empty() && keys_.empty() ? 0 : 1;
}

std::int16_t SerialKit::SerialReadByte() {
  if (!keys_.empty()) {
    // A key already cut gives its bytes first, so bytes never come out of order.
    std::string& key = keys_.front();
    const auto byte = static_cast<unsigned char>(key.front());
    key.erase(0, 1);
    if (key.empty()) keys_.pop_front();
    return byte;
  }
  const auto byte = ring_.Pop();
  NoteRoom();
  return byte ? *byte : 0;
}

std::string SerialKit::SerialReadChunk() {
  if (!callers_line_) return SerialLine::SerialReadChunk();
  while (keys_.empty()) {
    const auto byte = ring_.Pop();
    if (!byte) return "";
    NoteRoom();
    cutter_.Append(*byte);
    while (auto key = cutter_.NextKey()) keys_.push_back(std::move(*key));
  }
  std::string key = std::move(keys_.front());
  keys_.pop_front();
  return key;
}

void SerialKit::NoteRoom() {
  if (waiting_for_room_.load(std::memory_order_relaxed) && waiting_for_room_.exchange(false)) {
    Bump(wake_fd_);
  }
}

void SerialKit::SerialSendText(std::string_view text) {
  if (state_ != State::kOpen || text.empty()) return;
  if (callers_line_) port_->SendAnswers(stall_limit_, EndSignalFd());
  if (CarrierLost()) {
    carrier_loss_hook_();
    return;
  }
  // The caller's lines read while a send waits for room, on this thread: the receive thread,
  // when it runs, is parked for the rest of this send once a write has to wait.
  struct Parked {
    SerialKit& kit;
    bool parked = false;
    ~Parked() {
      if (parked) kit.Unpark();
    }
  } parked{*this};
  while (!text.empty()) {
    SerialPort::WriteResult result;
    if (!callers_line_) {
      result = port_->WriteSome(text, stall_limit_, EndSignalFd());
    } else if (door_reads_ || parked.parked || !receiver_.joinable()) {
      result = port_->WriteSomeOrInput(text, stall_limit_, EndSignalFd());
    } else {
      result = port_->WriteSome(text, std::chrono::milliseconds(0), EndSignalFd());
      if (result.status == SerialPort::WriteStatus::kTimedOut) {
        // No room: from here this thread reads the line while it waits.
        parked.parked = ParkForSend();
        if (!parked.parked) hung_up_ = true;
        result = {SerialPort::WriteStatus::kWoken, 0};
      }
    }
    switch (result.status) {
      case SerialPort::WriteStatus::kSent:
        text.remove_prefix(result.count);
        break;
      case SerialPort::WriteStatus::kWoken:
        ThrowIfEndSignal();
        break;
      case SerialPort::WriteStatus::kInput:
        // The other side is there: it sends. The next wait for room starts the stall anew.
        HoldWhileSending();
        break;
      case SerialPort::WriteStatus::kHangUp:
      case SerialPort::WriteStatus::kTimedOut:
        // A caller who takes nothing and sends nothing for that long is as gone as one who hung
        // up.
        hung_up_ = true;
        break;
    }
    if (CarrierLost()) {
      carrier_loss_hook_();
      return;
    }
  }
}

bool SerialKit::ParkForSend() {
  std::unique_lock lock(park_mutex_);
  park_ = true;
  Bump(wake_fd_);
  park_changed_.wait(lock, [this] { return parked_ || receiver_done_; });
  if (parked_) return true;
  park_ = false;
  return false;
}

void SerialKit::Unpark() {
  {
    std::lock_guard lock(park_mutex_);
    park_ = false;
  }
  Bump(wake_fd_);
}

void SerialKit::HoldWhileSending() {
  std::array<std::uint8_t, 4096> buffer;
  for (std::size_t taken = 0; taken < kMostPerLook;) {
    const SerialPort::ReadResult result = port_->ReadWaiting(buffer);
    switch (result.status) {
      case SerialPort::ReadStatus::kData: {
        taken += result.count;
        bool dropped = false;
        {
          std::lock_guard lock(held_mutex_);
          if (held_at_ > 0 && held_at_ == held_.size()) {
            held_.clear();
            held_at_ = 0;
          }
          const std::size_t room = kHoldLimit - std::min(kHoldLimit, held_.size() - held_at_);
          const std::size_t kept = std::min(room, result.count);
          if (held_at_ > 0 && held_.size() + kept > kHoldLimit) {
            held_.erase(0, held_at_);
            held_at_ = 0;
          }
          held_.append(reinterpret_cast<const char*>(buffer.data()), kept);
          holding_.store(held_at_ < held_.size(), std::memory_order_release);
          dropped = kept < result.count;
        }
        if (dropped && !overflowed_) {
          overflowed_ = true;
          if (overflow_hook_) overflow_hook_();
        }
        break;
      }
      case SerialPort::ReadStatus::kHangUp:
        hung_up_ = true;
        return;
      case SerialPort::ReadStatus::kAnswers:
        break;
      case SerialPort::ReadStatus::kWoken:
        return;
    }
  }
}

void SerialKit::DropHeld() {
  held_.clear();
  held_at_ = 0;
  holding_.store(false, std::memory_order_relaxed);
}

bool SerialKit::TakeHeld(std::size_t room) {
  // Nearly always nothing is held: that is seen without the lock.
  if (!holding_.load(std::memory_order_acquire)) return false;
  std::lock_guard lock(held_mutex_);
  const std::size_t count = std::min(room, held_.size() - held_at_);
  if (count == 0) return false;
  ring_.Push(std::span(reinterpret_cast<const std::uint8_t*>(held_.data() + held_at_), count));
  held_at_ += count;
  if (held_at_ == held_.size()) DropHeld();
  return true;
}

bool SerialKit::CarrierLost() { return hung_up_ || !port_->CarrierUp(); }

void SerialKit::SignalInput() { Bump(event_fd_); }

void SerialKit::ReceiveLoop() {
  // End signals belong to the door's thread, whose waits watch for them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGHUP);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  std::array<std::uint8_t, 256> buffer;
  for (;;) {
    if (park_.load(std::memory_order_acquire)) {
      if (!StayParked()) return;
      continue;
    }
    std::span<std::uint8_t> room(buffer);
    if (callers_line_) {
      // Back-pressure: read no more than the ring can take, and nothing while it is full.
      room = room.first(std::min(room.size(), ring_.Room()));
      // What was held while a send waited comes first.
      if (!room.empty() && TakeHeld(ring_.Room())) {
        SignalInput();
        continue;
      }
      if (room.empty()) {
        waiting_for_room_ = true;
        if (ring_.Room() == 0) {
          const SerialPort::ReadStatus status = port_->WaitForHangUp(wake_fd_);
          if (status == SerialPort::ReadStatus::kHangUp) {
            hung_up_ = true;
            SignalInput();
            return;
          }
          if (!Woken()) return;
        }
        waiting_for_room_ = false;
        continue;
      }
    }
    const SerialPort::ReadResult result = port_->Read(room, wake_fd_);
    switch (result.status) {
      case SerialPort::ReadStatus::kWoken:
        if (!Woken()) return;
        break;
      case SerialPort::ReadStatus::kHangUp:
        hung_up_ = true;
        SignalInput();
        return;
      case SerialPort::ReadStatus::kAnswers:
        SignalInput();
        break;
      case SerialPort::ReadStatus::kData:
        ring_.Push(std::span(room.data(), result.count));
        SignalInput();
        break;
    }
  }
}

bool SerialKit::StayParked() {
  {
    std::lock_guard lock(park_mutex_);
    parked_ = true;
  }
  park_changed_.notify_all();
  for (;;) {
    pollfd wake = {wake_fd_, POLLIN, 0};
    while (poll(&wake, 1, -1) < 0 && errno == EINTR) {
    }
    if (!Woken()) return false;
    std::lock_guard lock(park_mutex_);
    if (!park_) {
      parked_ = false;
      return true;
    }
  }
}

bool SerialKit::Woken() {
  Drain(wake_fd_);
  return !closing_;
}

}  // namespace brellix
