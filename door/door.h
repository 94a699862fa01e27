// The door: one call from start to exit, over the platform services and the serial line.
//
// Door holds the door's whole state (the item lists read from its three files, the line being
// typed, the menu answer) and its routines, member functions without arguments named after what
// they do. Run is the start of a run: it reads PAGE.DAT (and rewrites it when paging is on, both
// under Files::LockForUpdate) and either tells the caller the SysOp is unavailable or runs the
// paging menu, the tunes, the beeps and the chat. It never returns:
// every end of the door is EndProgram (status 0, or 1 for a port the door does not support) or
// FailRunTime for a file failure, both of which unwind to main. The door closes the line itself
// only where the caller is handed back on purpose (menu answer 6, the end of a chat); on every
// other way out the objects that own the line and the terminal put them back.
//
// Texts to the caller are bytes, sent as they stand; texts from either party are shown on the
// local screen through Screen, which never lets them act on the terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "door/door_observer.h"
#include "door/drop_item_reader.h"
#include "door/item_files.h"
#include "door/serial/serial_line.h"
#include "platform/beeper.h"
#include "platform/files.h"
#include "platform/input_wait.h"
#include "platform/keyboard.h"
#include "platform/pauser.h"
#include "platform/program_runner.h"
#include "platform/screen.h"

namespace brellix {

// How the door meets a caller whose line is a network's (standard I/O, a socket), set once by
// main before Run; a door on the serial line keeps the defaults, which change nothing.
struct CallersLineRules {
  // Bytes 128-254 typed are taken like printable bytes (a letter as a CP437 BBS or a UTF-8
  // client sends it).
  bool high_bytes_are_text = false;
  // What the caller typed after the Enter that ended a chat line starts the next one (a paste
  // of several lines is several lines), instead of being thrown away when the line starts.
  bool chat_keeps_typeahead = false;
  // No key from either party for this long at a prompt or in chat ends the call with one line
  // saying so; 0 never does.
  std::chrono::milliseconds idle_limit{0};
  // How long the paging-off notice, and the farewell texts, stay on the caller's screen before
  // the door ends; a key from the caller or a hang-up ends the wait at once.
  std::chrono::milliseconds paging_off_hold{0};
  std::chrono::milliseconds farewell_hold{0};
  // A drop file naming a port the door does not support (COM5: to COM8:) also sends the caller
  // kUnsupportedPortLine and ends the door through the failure path (so the log says why),
  // before PAGE.DAT is rewritten, instead of ending with the local error line alone.
  bool report_unsupported_port = false;
  // When nothing at all has come from the caller (not a key, not a telnet answer) and no key
  // from the SysOp either, for this long since the door started, a prompt or the chat ends the
  // call with one line saying so, as a caller who never came; 0 never does. `first_key_left`
  // (set by main, which owns the clock and the line) gives the time left before that end, or a
  // negative time while the limit does not run (something has come from the caller, no limit);
  // unset, the limit never runs.
  std::chrono::milliseconds first_key_limit{0};
  std::function<std::chrono::milliseconds()> first_key_left;
};

// What a caller on a network's line hears when the drop file names a port the door does not
// support.
inline constexpr std::string_view kUnsupportedPortLine =
    "The page door is not set up for this line, please tell the SysOp.\r\n";

// The platform services the door uses; all outlive the Door.
struct DoorPlatform {
  Files& files;
  Screen& screen;
  Keyboard& keyboard;
  InputWait& input_wait;
  Beeper& beeper;
  Pauser& pauser;
  ProgramRunner& runner;
};

class Door {
 public:
  Door(const DoorPlatform& platform, SerialLine& line) : platform_(platform), line_(line) {}

  // Who is told of the menu prompt, a page and the chat (none unless set); outlives the Door.
  void SetObserver(DoorObserver* observer) { observer_ = observer; }

  // Where the drop file's items come from (CONFIG.DAT's item 2 unless set); outlives the Door.
  void SetDropItemReader(DropItemReader* reader) { drop_reader_ = reader; }

  // With `on`, a caller who paged in this call and then chooses 6 is offered, before the
  // farewell, to leave the SysOp a note; off unless set. Defined with the offer in
  // leave_note.cpp, which the DOS door (that never sets it) does not carry.
  void SetLeaveNote(bool on);

  // The caller's line rules (see CallersLineRules); the defaults unless set.
  void SetCallersLineRules(const CallersLineRules& rules) { rules_ = rules; }

  // Reads PAGE.DAT and takes the paging-off or the paging-on path; ends the program.
  [[noreturn]] void Run();

  // On the caller's lines a start that fails changes no file: CONFIG.DAT and the drop file are
  // read before PAGE.DAT is rewritten, so a missing one ends the door with PAGE.DAT as it was.
  void ReadFilesBeforeRewrite() { read_files_first_ = true; }

  // The door directory's lock, already held by whoever started the door (the console seat's
  // hold): Run reads and rewrites PAGE.DAT under it instead of taking the lock anew, and lets it
  // go after, as its own.
  void HoldLockForStart(std::unique_ptr<FileLock> lock) { start_lock_ = std::move(lock); }

  // Opens the line named by PortItem at SpeedItem's speed, or sets local mode; a COM5:-COM8:
  // port beeps twice, shows the error line and ends the program with status 1 (see
  // CallersLineRules::report_unsupported_port for the caller's lines).
  void SelectPort();

  // Reads one line typed by either party into Selection, upper-cased and echoed both ways,
  // until a lone CR.
  void ReadLine();

  // The menu loop: menu, prompt, answer, action, again. Left only by ending the door.
  [[noreturn]] void PageMenu();
  void PlainMenu();
  void AnsiMenu();
  void MenuPrompt();

  // The line chat between the SysOp and the caller; a line reading EXIT ends the door.
  [[noreturn]] void ChatMode();

  // Item 2 of CONFIG.DAT; items 1, 2 and 21 of the drop file; items 10 and 11 of the drop file
  // as re-read at the latest prompt.
  const std::string& DropFilePath() const { return ConfigItems.at(1); }
  const std::string& PortItem() const { return DropItems.at(0); }
  const std::string& SpeedItem() const { return DropItems.at(1); }
  const std::string& GraphicsItem() const { return DropItems.at(20); }
  const std::string& CallerName() const { return CallerItems.at(9); }
  const std::string& CallerLocation() const { return CallerItems.at(10); }

  // The door's state, open to inspection: the lists keep the values read from the files, the
  // lines what was last typed.
  std::string PageState;
  std::vector<std::string> ConfigItems;
  std::vector<std::string> DropItems;
  std::vector<std::string> CallerItems;
  std::string Selection;
  std::string ChatLine;
  std::string InputChunk;
  std::int16_t TypedCount = 0;

 private:
  enum class EraseEcho { kBothSides, kCallerOnly };
  enum class NextStep { kLoopHead, kAnsiMenu };

  // The one line input routine behind ReadLine and the chat: reads into `line`; with
  // kCallerOnly an erase is sent to the caller but not shown locally.
  // The line never grows past `limit` bytes: a key that would pass it is dropped.
  void LineInput(std::string& line, EraseEcho erase_echo, bool clear_input = true,
                 std::size_t limit = kMaxTextLength);
  // The note offer and the note, when the caller says yes (see SetLeaveNote).
  void OfferNote();
  // Waits, at the end of a call, until `hold` has passed, the caller types a key or hangs up.
  void HoldLastWords(std::chrono::milliseconds hold);
  // Waits for a key from either party within the idle and first-key limits, ending the call
  // at the one that runs out first; may return early.
  void WaitForKeys();
  // Ends a call in which nobody has typed for the idle limit.
  [[noreturn]] void IdleEnd();
  // Ends a call from which nothing has come, and nobody typed, for the first-key limit.
  [[noreturn]] void FirstKeyEnd();
  // The farewell line of an end nobody chose, sent, shown, told and held.
  [[noreturn]] void EndUnattended(const std::string& notice, CallEnd how);
  [[noreturn]] void PagingOff();
  bool PortSupported() const;
  [[noreturn]] void UnsupportedPort();
  [[noreturn]] void PagingOn();
  NextStep Dispatch();
  void Send(std::string_view text) { line_.SerialSendText(text); }
  std::vector<std::string> ReadDropFile(std::size_t count);
  CallerInfo Caller() const { return {CallerName(), CallerLocation()}; }

  DoorPlatform platform_;
  SerialLine& line_;
  DoorObserver* observer_ = nullptr;
  DropItemReader* drop_reader_ = nullptr;
  CallersLineRules rules_;
  bool read_files_first_ = false;
  bool files_read_ = false;
  std::unique_ptr<FileLock> start_lock_;
  bool sysop_typed_ = false;
  void (Door::*offer_note_)() = nullptr;  // &Door::OfferNote once SetLeaveNote(true)
  std::string paged_with_;                // the menu answer of this call's last page; "" before any
};

}  // namespace brellix
