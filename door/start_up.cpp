#include <chrono>
#include <string>
#include <string_view>
#include <utility>

#include "door/door.h"
#include "door/item_files.h"
#include "platform/program_end.h"

namespace brellix {
namespace {

// What a caller hears when the SysOp has switched paging off: six sends, in this order.
constexpr std::string_view kUnavailableNotice[] = {
    "I am sorry but the SysOp is UNAVAILABLE at this time for a page, please try\r\n",
    "again later. You may leave a COMMENT to the SysOp on the BBS, I am sure the\r\n",
    "SysOp will get back to you as soon as possible. \r\n",
    "\r\n",
    "Thank you for using the Brellix 2.00\r\n",
    "Now returning you to the BBS.\r\n",
};

// The short pause that lets the caller's terminal show the notice before the BBS takes over.
constexpr std::chrono::milliseconds kExitPause{100};

// "No key for 10 minutes: returning you to the BBS.", the time in whole minutes where it is
// one, otherwise in seconds.
std::string IdleNotice(std::chrono::milliseconds limit) {
  // 32-bit arithmetic (the DOS build has no 64-bit division); no limit worth saying is longer.
  const unsigned long ms =
      limit.count() > 0x7fffffff ? 0x7fffffffUL : static_cast<unsigned long>(limit.count());
  std::string time;
  if (ms % 60000 == 0) {
    time = std::to_string(ms / 60000) + (ms == 60000 ? " minute" : " minutes");
  } else {
    const unsigned long seconds = (ms + 500) / 1000;
    time = std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
  }
  return "No key for " + time + ": returning you to the BBS.";
}

// The first-key limit's line: nothing has come from the caller since the door started.
constexpr std::string_view kNoCallerNotice =
    "Nothing came from your line: returning you to the BBS.";

}  // namespace

void Door::Run() {
  {
    // The state read and its rewrite are one step against BELLUP and BELLDOWN on other nodes:
    // a BELLDOWN that lands in between is never undone by a YES written after it. A PAGE.DAT
    // that already holds YES as the rewrite writes it (as the door and BELLUP leave it) needs no
    // rewrite, so its read needs no lock: what the door writes undoes nothing.
    std::unique_ptr<FileLock> lock = std::move(start_lock_);
    const bool settled =
        lock == nullptr && platform_.files.HoldsAlready("PAGE.DAT", PageStateLine("YES"));
    if (lock == nullptr && !settled) lock = platform_.files.LockForUpdate("PAGE.DAT");
    // Item 1 of "YES" CR LF is "YES".
    PageState = settled ? "YES" : ReadItems(platform_.files, "page.dat", 1).at(0);
    if (PageState == "YES" && read_files_first_) {
      ConfigItems = ReadItems(platform_.files, "config.dat", 4);
      DropItems = ReadDropFile(22);
      files_read_ = true;
      if (rules_.report_unsupported_port && !PortSupported()) UnsupportedPort();
    }
    if (PageState == "YES" && !settled) WritePageState(platform_.files, PageState);
  }
  if (PageState == "YES") {
    PagingOn();
  } else {
    PagingOff();
  }
}

std::vector<std::string> Door::ReadDropFile(std::size_t count) {
  if (drop_reader_ != nullptr) return drop_reader_->ReadDropItems(count);
  return ReadItems(platform_.files, DropFilePath(), count);
}

void Door::PagingOff() {
  ConfigItems = ReadItems(platform_.files, "config.dat", 4);
  DropItems = ReadDropFile(22);
  SelectPort();
  Send("\f");
  if (GraphicsItem() == "GR") Send("\x1b[0;1m");
  for (std::string_view text : kUnavailableNotice) Send(text);
  if (observer_ != nullptr)
    observer_->Leaving({DropItems.at(9), DropItems.at(10)}, CallEnd::kPagingOff);
  platform_.pauser.Pause(kExitPause);
  HoldLastWords(rules_.paging_off_hold);
  EndProgram(0);
}

void Door::HoldLastWords(std::chrono::milliseconds hold) {
  if (hold.count() <= 0) return;
  // A key or a hang-up shows as input on the line (the hang-up through the carrier-loss hook,
  // which ends the door); a wait that ends early with nothing there goes on for the full hold,
  // which is as long as a caller needs to read.
  while (line_.SerialHasInput() == 0) {
    if (!platform_.input_wait.WaitForInputFor(hold)) return;
  }
}

void Door::IdleEnd() { EndUnattended(IdleNotice(rules_.idle_limit), CallEnd::kIdle); }

void Door::FirstKeyEnd() { EndUnattended(std::string(kNoCallerNotice), CallEnd::kNoCaller); }

void Door::EndUnattended(const std::string& notice, CallEnd how) {
  Send("\r\n" + notice + "\r\n");
  platform_.screen.PrintLine("");
  platform_.screen.PrintLine(notice);
  if (observer_ != nullptr) {
    observer_->Leaving(CallerItems.size() > 10 ? Caller() : CallerInfo{}, how);
  }
  HoldLastWords(rules_.farewell_hold);
  line_.SerialClose();
  EndProgram(0);
}

void Door::PagingOn() {
  // PAGE.DAT has been rewritten by Run under the lock, or already held what it would write.
  // The line is not open yet: these line ends reach nobody.
  for (int i = 0; i < 3; ++i) Send("\r\n");
  platform_.screen.PrintBlankLines(3);
  if (!files_read_) {
    ConfigItems = ReadItems(platform_.files, "config.dat", 4);
    DropItems = ReadDropFile(22);
  }
  PageMenu();
}

}  // namespace brellix
