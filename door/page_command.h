// PageCommand: the SysOp's own command, run on every page (calldoor --page-command CMD).
//
// On each page (menu answers 1 to 5) it starts `/bin/sh -c CMD` through the BackgroundStarter
// and does not wait for it. The command text goes to the shell exactly as the SysOp wrote it;
// what the door knows of the call is in the environment only, never pasted into the text (a
// caller's name is untrusted): BRELLIX_CALLER and BRELLIX_LOCATION (the drop file's name and
// location), BRELLIX_NODE and BRELLIX_ANSWER ("1" to "5"). At most one runs per door: a page
// while the last one still runs starts none and says so in the log. A command that cannot start
// is logged too; either way the door goes on. The menu prompt and the chat start nothing.
// A note the caller left (calldoor --leave-note) starts it once more, with BRELLIX_EVENT=note,
// BRELLIX_NOTE (the note's lines joined by LF) and BRELLIX_ANSWER the answer paged with, even
// while the page's command still runs (the note is the call's last word; BRELLIX_EVENT is
// not set for a page).
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>

#include "door/door_observer.h"
#include "platform/background_starter.h"

namespace brellix {

class PageCommand : public DoorObserver {
 public:
  // `log` takes one line (without a line end) for the door's log.
  PageCommand(BackgroundStarter& starter, std::string command, int node,
              std::function<void(const std::string&)> log);

  void AtMenu(const CallerInfo&) override {}
  void Paged(const CallerInfo& caller, const std::string& answer) override;
  void InChat(const CallerInfo&) override {}
  void NoteLeft(const CallerInfo& caller, const std::string& answer,
                const std::vector<std::string>& lines) override;

 private:
  BackgroundStarter& starter_;
  std::string command_;
  int node_;
  std::function<void(const std::string&)> log_;
  std::optional<pid_t> running_;
};

}  // namespace brellix
