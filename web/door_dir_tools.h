// What the SysOp's web page does to the door directory itself: paging on and off, and reading
// the page history.
//
// SwitchPagingIn does what BELLUP (on) or BELLDOWN (off) does in `dir`: PAGE.DAT replaced whole
// with YES or NO and CR LF under the lock the door and the switches take, so a door starting
// on another node never reads the old state and writes it back after. PagingIn reads PAGE.DAT
// as the door does (its first item is "YES": paging is on). HistoryRows gives the rows of the
// page table brellix-console --history shows (door/history_report.h), the last `count` pages,
// each passed through SafeText (no history yet: no rows), read as brellix-console reads it. Each
// gives nullopt (or false) with `error` set to a sentence when the file cannot be read or written;
// a failure never ends the program and never leaves a file half written. Every call may wait up to
// a second for the lock: run it off the server's thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"

namespace brellix {

bool SwitchPagingIn(Files& files, const std::string& dir, bool on, std::string& error);
std::optional<bool> PagingIn(Files& files, const std::string& dir, std::string& error);
std::optional<std::vector<std::string>> HistoryRows(const std::string& dir, std::size_t count,
                                                    std::string& error);

}  // namespace brellix
