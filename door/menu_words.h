// The menu's own words for an answer: "4" is "Warning type of music", as the caller read it in
// the menu (the item's text, without its number). "" for anything that is not a menu answer.
// Consoles use it to tell the SysOp what a caller chose.
#pragma once

#include <string_view>

namespace brellix {

std::string_view MenuWords(std::string_view answer);

}  // namespace brellix
