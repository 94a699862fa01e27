// What brellix-setup does: makes a directory a ready door directory for the Brellix door.
//
// ParseSetupArguments reads brellix-setup's words (without the program's name): "-h"/"--help"
// and "-V"/"--version" anywhere win over everything else and act on nothing; "--owner ACCOUNT"
// (or "--owner=ACCOUNT") names the door's account; "--" ends the options; exactly one DIR.
// Anything else that starts with "-" is refused, with `error` naming it.
//
// SetUpDoorDirectory lays out `request.dir` (made with its parents when missing) around what is
// there: a symbolic link to each program in `request.programs` (every executable regular file
// there), a copy of each sample file from `request.examples` (PAGE.DAT, CONFIG.DAT, DOOR.SYS,
// DOOR32.SYS, DOOR32-SOCKET.SYS and calldoor.conf), nodes/line1.sys (a copy of DOOR.SYS) and the
// WWIV start script wwiv-chain. A name already there in any letter case is kept and named; an
// entry is made only new, by the directory's descriptor, never through a link (NewEntries), so
// an account that races it in a directory it may write gets its own entry kept and nothing of
// another's written or changed. With `request.owner` the directory and every entry made are
// given to that account and its group. Run as root without an owner it refuses before anything
// is made and names the command that gives the directory to the door's account. One line on
// `out` per entry; failures on `err`. Gives the exit status: 0 ready, 1 not (the lines say why).
#pragma once

#include <sys/types.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/new_entries.h"

namespace brellix {

struct SetupArguments {
  bool help = false;
  bool version = false;
  std::string owner;  // "" when not given
  std::string dir;
};

// nullopt with `error` set when the words are not brellix-setup's.
std::optional<SetupArguments> ParseSetupArguments(const std::vector<std::string>& words,
                                                  std::string& error);

// The usage, as -h prints it.
std::string SetupUsage();

struct SetupRequest {
  std::string dir;
  std::string programs;  // the installed programs the links point to
  std::string examples;  // the sample files
  std::optional<EntryOwner> owner;
  std::string owner_name;  // for the messages
  bool as_root = false;    // run by root: an owner is needed
};

int SetUpDoorDirectory(const SetupRequest& request, std::ostream& out, std::ostream& err);

}  // namespace brellix
