#include "pageswitch/page_switch.h"

#include "door/banner.h"
#include "door/item_files.h"

namespace brellix {

int SwitchPaging(Screen& screen, Files& files, const PageSwitchTexts& texts) {
  screen.Clear();
  // The page switch programs open with the bare product name; the rest of the banner is the
  // door's own.
  screen.PrintLine(kProductName);
  screen.PrintLine(kBannerLine2);
  screen.PrintLine(kBannerLine3);
  screen.PrintLine(kBannerLine4);
  screen.PrintLine(texts.purpose_line);
  screen.PrintLine("");
  screen.PrintLine(texts.stand_by_line);
  {
    const auto lock = files.LockForUpdate("PAGE.DAT");
    WritePageState(files, texts.state_word);
  }
  screen.PrintLine("");
  screen.PrintLine(texts.result_line);
  screen.PrintLine("");
  screen.PrintLine(texts.hint_line);
  screen.PrintLine("END OF PROGRAM");
  return 0;
}

}  // namespace brellix
