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
//
// HistoryPages gives the same rows, each with the name of the kept chat (calldoor --chat-log) that
// answered its page, "" when none was kept: a file of chats/ named for the chat's node and the
// second it began (the history's record of it, or the second after: the door names the file just
// after writing the record). Only names of that form are looked at, in a chats/ that is a real
// directory a trusted account owns and others may not write (as the door keeps it). ReadChatLog
// gives such a file's lines, each byte its CP437 glyph, then SafeText: `name` must be one
// HistoryPages gave (anything else is refused, never opened), opened through the door
// directory's rules (no link, a regular file a trusted account owns), and of a longer file only
// its last kMaxChatLogBytes are read (the first line then says the start is left out).
//
// CallStarts reads the same history for the last "call" record of each node: when that call
// reached the door (its time with the offset written "+01:00", as a browser's Date reads it),
// the caller and the location, both as fields (FieldText: each byte its CP437 glyph, then
// SafeText).
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"

namespace brellix {

bool SwitchPagingIn(Files& files, const std::string& dir, bool on, std::string& error);
std::optional<bool> PagingIn(Files& files, const std::string& dir, std::string& error);
std::optional<std::vector<std::string>> HistoryRows(const std::string& dir, std::size_t count,
                                                    std::string& error);

struct HistoryPage {
  std::string row;
  std::string chat_log;  // a name in chats/, or ""
};
std::optional<std::vector<HistoryPage>> HistoryPages(const std::string& dir, std::size_t count,
                                                     std::string& error);

inline constexpr std::size_t kMaxChatLogBytes = 256 * 1024;
std::optional<std::vector<std::string>> ReadChatLog(const std::string& dir, const std::string& name,
                                                    std::string& error);

struct CallStart {
  std::string time;  // "2026-12-24T14:52:03+01:00"
  std::string caller;
  std::string location;
  bool operator==(const CallStart&) const = default;
};
std::optional<std::map<int, CallStart>> CallStarts(const std::string& dir, std::string& error);

}  // namespace brellix
