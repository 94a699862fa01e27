// The five texts in which BELLUP and BELLDOWN differ.
//
// Both programs run the same procedure (page_switch.h); everything they print apart from these
// five texts, the banner and the last line included, is shared. The state word is what the door
// reads back from PAGE.DAT at its next start: "YES" lets callers page, anything else does not.
//
// One source builds both programs, the switch chosen when it is compiled: SwitchTexts and
// SwitchName give BELLUP's texts and name when `on` is true, BELLDOWN's otherwise.
#pragma once

#include <string_view>

namespace brellix {

struct PageSwitchTexts {
  std::string_view purpose_line;
  std::string_view stand_by_line;
  std::string_view state_word;
  std::string_view result_line;
  std::string_view hint_line;
};

inline constexpr PageSwitchTexts kBellUpTexts = {
    .purpose_line = "This program switches the BRELLIX ON!!",
    .stand_by_line = "Stand-By Switching the Brellix ON!",
    .state_word = "YES",
    .result_line = "BRELLIX NOW ON, USERS MAY NOW PESTER YOU",
    .hint_line = "To Turn Your Page Back off, you can run BELLDOWN",
};

inline constexpr PageSwitchTexts kBellDownTexts = {
    .purpose_line = "This program switches the BRELLIX OFF!!",
    .stand_by_line = "Stand-By Switching the Brellix OFF!",
    .state_word = "NO",
    .result_line = "BRELLIX NOW OFF, USERS MAY NOT PESTER YOU",
    .hint_line = "To Turn Your Page Back ON you can run BELLUP",
};

constexpr const PageSwitchTexts& SwitchTexts(bool on) { return on ? kBellUpTexts : kBellDownTexts; }

constexpr const char* SwitchName(bool on) { return on ? "BELLUP" : "BELLDOWN"; }

}  // namespace brellix
