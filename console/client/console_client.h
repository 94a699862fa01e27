// brellix-console: the SysOp's side of the door's console socket.
//
//   brellix-console [--dir DIR]          list the doors running in DIR (default: the current
//                                        directory) with node, caller and state, and attach to the
//                                        one that pages (the lowest node when several do); when
//                                        none pages, only the list
//   brellix-console [--dir DIR] N        attach to node N
//   brellix-console [--dir DIR] --wait   wait for the next page of any door in DIR (doors that
//                                        start later included), ring the terminal's bell and
//                                        attach (saying which doors it watches); when the console
//                                        is left or the door ends, wait again. Ctrl-C stops.
//   brellix-console [--dir DIR] --history [N]
//                                        the last N pages (20 by default) of the door's page
//                                        history (door/history_report.h), as a table; the
//                                        history is read in pieces, so its length costs time,
//                                        never memory
//   brellix-console [--dir DIR] --notes [N] [--unread]
//                                        the last N notes (20 by default) callers left in
//                                        calldoor.notes (door/notes_report.h), newest first;
//                                        with --unread only those this account was not shown
//                                        yet. What was shown is kept in a marker file of this
//                                        account beside the notes (calldoor.notes.seen-UID,
//                                        the offset read to), never by changing the notes
//   brellix-console --help | --version
//
// It trusts a console socket only when its listener (SO_PEERCRED) is this account, root or the
// door directory's owner (door_sockets.h): a socket another account planted in the door
// directory is named with the account that holds it and sent nothing, not even a request. Every
// connect and every request has a deadline (a door that never answers is left out of the list
// after five seconds, the others asked meanwhile; a socket whose queue is full holds nothing up)
// and the end signals end it at any point. While attached the
// terminal is raw: what is typed goes to the door as the local keyboard, and Ctrl-] (kLeaveKey)
// leaves without ending the door. What the door sends passes through DoorOutputFilter (only the
// screen's own sequences and printable text reach the terminal); nothing from anywhere else is
// shown but this program's own messages, with every field the door reported passed through
// SafeText. The
// terminal's mode is put back on every way out. Status: 0 when it ran as asked (including a
// door that ended while attached), 1 when there was no such door, the console was held by
// another, or the arguments were wrong.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "console/console_protocol.h"

namespace brellix {

inline constexpr char kLeaveKey = 0x1d;  // Ctrl-]
inline constexpr int kDefaultHistoryPages = 20;
inline constexpr int kDefaultNotes = 20;

struct ClientOptions {
  std::string dir = ".";
  int node = 0;  // 0: none named
  bool wait = false;
  int history = 0;  // pages of the history to show; 0: not asked
  int notes = 0;    // notes to show; 0: not asked
  bool unread = false;
  bool help = false;
  bool version = false;
};

struct ParsedClientOptions {
  ClientOptions options;
  std::string error;  // "" when the words were right
};
ParsedClientOptions ParseClientOptions(const std::vector<std::string_view>& words);
std::string ClientUsage();

// The doors with a live console socket in `dir`, by node, all asked at once. A socket whose
// listener is not trusted is never asked anything; `refusals` (when given) gets one line for
// each, and for a socket that took no connection or a directory that cannot be read.
std::vector<DoorStatus> ListDoors(const std::string& dir,
                                  std::vector<std::string>* refusals = nullptr);
// The list as shown to the SysOp.
std::string DoorTable(const std::vector<DoorStatus>& doors);

// Runs the program over the terminal at `in_fd` / `out_fd`; returns the exit status. End signals
// end it through ProgramEnd.
int RunConsoleClient(const ClientOptions& options, int in_fd, int out_fd);

}  // namespace brellix
