// Fakes of the platform services for unit tests: in memory, recording, never waiting.
//
// FakeFiles: files in a map, names matched without regard to ASCII letter case; a missing file
//   or one marked unwritable fails through FailRunTime as the real files do; every open and
//   replace is logged in order, and those made while LockForUpdate's lock was held are also
//   logged in `locked_log`. With `lock_busy`, LockForUpdate fails as a lock held elsewhere does.
//   HoldsAlready says no, as the default does, unless `holds_without_lock` is set: then it
//   compares (logged as "look PATH").
// FakeScreen: a transcript of what the SysOp would see: printed text as is, "\n" for each line
//   end, "{c<N>}" for a colour change, "{clear}" for a cleared screen.
// FakeKeyboard: keys handed out one per Poll, "" when none is waiting. Polling without input
//   and without waiting in between many times over throws BusyPolling: a loop that spins
//   instead of waiting fails its test instead of hanging it.
// FakeInputWait: the script of typed input. Each WaitForInput releases the next event: a local
//   key becomes the keyboard's next key, a caller chunk arrives on the FakeSerialLine as one
//   batch (so the test fixes the chunk boundaries), or both at once. When the script is used up it
//   throws ScriptExhausted, so a door waiting for input that will never come ends the test instead
//   of hanging it.
// FakeBeeper, FakePauser, FakeProgramRunner: count beeps, record pauses and started programs;
//   each may run a test's hook at the moment it is called.
#pragma once

#include <cctype>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/beeper.h"
#include "platform/files.h"
#include "platform/input_wait.h"
#include "platform/keyboard.h"
#include "platform/pauser.h"
#include "platform/program_end.h"
#include "platform/program_runner.h"
#include "platform/screen.h"
#include "testing/fake_serial_line.h"

namespace brellix::testing {

class FakeFiles : public Files {
 public:
  static std::string Key(std::string_view path) {
    std::string key(path);
    for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return key;
  }

  void Put(std::string_view path, std::string_view bytes) { files[Key(path)] = bytes; }
  void Remove(std::string_view path) { files.erase(Key(path)); }
  bool Has(std::string_view path) const { return files.count(Key(path)) != 0; }
  const std::string& Content(std::string_view path) const { return files.at(Key(path)); }
  void MakeUnwritable(std::string_view path) { unwritable.insert(Key(path)); }

  std::unique_ptr<ByteReader> OpenRead(const std::string& path) override {
    Log("read " + path);
    const auto found = files.find(Key(path));
    if (found == files.end()) FailRunTime(path, "cannot be opened");
    return std::make_unique<StringReader>(found->second);
  }

  void Replace(const std::string& path, std::string_view bytes) override {
    Log("replace " + path);
    if (unwritable.count(Key(path)) != 0) FailRunTime(path, "cannot be written");
    files[Key(path)] = bytes;
  }

  std::unique_ptr<FileLock> LockForUpdate(const std::string& path) override {
    if (lock_busy) FailRunTime(path, "locked by another program for over a second");
    return std::make_unique<Held>(*this);
  }

  bool HoldsAlready(const std::string& path, std::string_view bytes) override {
    if (!holds_without_lock) return false;
    Log("look " + path);
    const auto found = files.find(Key(path));
    return found != files.end() && found->second == bytes;
  }

  std::map<std::string, std::string> files;
  std::set<std::string> unwritable;
  std::vector<std::string> log;
  std::vector<std::string> locked_log;
  int locks_held = 0;
  bool lock_busy = false;
  bool holds_without_lock = false;

 private:
  struct Held : FileLock {
    explicit Held(FakeFiles& files) : files_(files) { ++files_.locks_held; }
    ~Held() override { --files_.locks_held; }
    FakeFiles& files_;
  };

  void Log(std::string entry) {
    if (locks_held > 0) locked_log.push_back(entry);
    log.push_back(std::move(entry));
  }
};

class FakeScreen : public Screen {
 public:
  void Print(std::string_view text) override { shown += text; }
  void PrintLine(std::string_view text) override {
    shown += text;
    shown += '\n';
  }
  void SetColor(int color) override { shown += "{c" + std::to_string(color) + "}"; }
  void Clear() override { shown += "{clear}"; }

  std::string shown;
};

// Thrown when the door polls for input over and over without ever waiting for it.
struct BusyPolling {};

class FakeKeyboard : public Keyboard {
 public:
  static constexpr int kIdlePollLimit = 10000;

  std::string Poll() override {
    if (keys.empty()) {
      if (++idle_polls > kIdlePollLimit) throw BusyPolling{};
      return "";
    }
    std::string key = keys.front();
    keys.pop_front();
    return key;
  }

  std::deque<std::string> keys;
  int idle_polls = 0;
};

// Thrown when the door waits for input after the script has run out.
struct ScriptExhausted {};

// What one wait releases: a key at the local keyboard, a batch of bytes from the caller, or both
// at the same moment.
struct InputEvent {
  std::string key;
  std::string caller;
};

// One key at the local keyboard (one byte, or 0 and a scan code).
inline InputEvent Key(std::string_view bytes) { return {std::string(bytes), ""}; }

// One batch of bytes from the caller, read by the door as one chunk.
inline InputEvent Caller(std::string_view bytes) { return {"", std::string(bytes)}; }

// A key and the caller's bytes becoming readable together.
inline InputEvent KeyAndCaller(std::string_view key, std::string_view bytes) {
  return {std::string(key), std::string(bytes)};
}

class FakeInputWait : public InputWait {
 public:
  FakeInputWait(FakeKeyboard& keyboard, FakeSerialLine& line) : keyboard_(keyboard), line_(line) {}

  void Script(std::vector<InputEvent> events) { script.assign(events.begin(), events.end()); }

  void WaitForInput() override {
    ++waits;
    keyboard_.idle_polls = 0;
    if (script.empty()) throw ScriptExhausted{};
    const InputEvent event = script.front();
    script.pop_front();
    if (!event.key.empty()) keyboard_.keys.push_back(event.key);
    if (!event.caller.empty()) line_.Arrive(event.caller);
  }

  std::deque<InputEvent> script;
  int waits = 0;

 private:
  FakeKeyboard& keyboard_;
  FakeSerialLine& line_;
};

class FakeBeeper : public Beeper {
 public:
  void Beep() override {
    ++beeps;
    if (on_beep) on_beep();
  }

  int beeps = 0;
  std::function<void()> on_beep;
};

class FakePauser : public Pauser {
 public:
  void Pause(std::chrono::milliseconds length) override { pauses.push_back(length); }

  std::vector<std::chrono::milliseconds> pauses;
};

class FakeProgramRunner : public ProgramRunner {
 public:
  void Run(const std::string& name) override {
    started.push_back(name);
    if (on_run) on_run(name);
  }

  std::vector<std::string> started;
  std::function<void(const std::string&)> on_run;
};

// All of the above, wired together around one fake serial line.
struct FakePlatform {
  FakeFiles files;
  FakeScreen screen;
  FakeKeyboard keyboard;
  FakeSerialLine line;
  FakeInputWait input_wait{keyboard, line};
  FakeBeeper beeper;
  FakePauser pauser;
  FakeProgramRunner runner;
};

}  // namespace brellix::testing
