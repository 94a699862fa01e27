#include <chrono>
#include <string_view>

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

}  // namespace

void Door::Run() {
  {
    // The state read and its rewrite are one step against BELLUP and BELLDOWN on other nodes:
    // a BELLDOWN that lands in between is never undone by a YES written after it.
    const auto lock = platform_.files.LockForUpdate("PAGE.DAT");
    PageState = ReadItems(platform_.files, "page.dat", 1).at(0);
    if (PageState == "YES") WritePageState(platform_.files, PageState);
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
  EndProgram(0);
}

void Door::PagingOn() {
  // PAGE.DAT has been rewritten by Run, under the lock.
  // The line is not open yet: these line ends reach nobody.
  for (int i = 0; i < 3; ++i) Send("\r\n");
  for (int i = 0; i < 3; ++i) platform_.screen.PrintLine("");
  ConfigItems = ReadItems(platform_.files, "config.dat", 4);
  DropItems = ReadDropFile(22);
  PageMenu();
}

}  // namespace brellix
