// The pages of a page history (call_history.h) as a table for the SysOp.
//
// PageTable reads the history's records, in file order, and gives the last `count` pages, one
// row each: the time, the node, the caller, the menu answer, how long after the page the SysOp
// began a chat on that node in the same call ("no" when nobody did), and that chat's length
// (m:ss; "-" without a chat, "..." while it still runs). A chat answers every page of the call
// made before it that no chat answered yet. Lines that are not records are skipped. The caller's
// name is shown as it was recorded; whoever prints the table makes it safe for a terminal.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace brellix {

std::string PageTable(std::string_view history, std::size_t count);

}  // namespace brellix
