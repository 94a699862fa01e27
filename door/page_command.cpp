/*
 * Starts the configured shell command for a page or a note and hands it the call's details as
 * environment entries. Paged remembers the process it started and asks the starter about it only
 * when the next page comes. NoteLeft neither consults nor changes that memory. Failures to start
 * end in the log callback and are not returned to the caller.
 */
#include "door/page_command.h"

#include <cstring>
#include <utility>
#include <vector>

namespace brellix {

PageCommand::PageCommand(BackgroundStarter& starter, std::string command, int node,
                         std::function<void(const std::string&)> log)
    : starter_(starter), command_(std::move(command)), node_(node), log_(std::move(log)) {}

void PageCommand::Paged(const CallerInfo& caller, const std::string& answer) {
  if (running_ && !starter_.Finished(*running_)) {
    log_("page command still running: none started for this page");
    return;
  }
  // Cleared before the start, so if that fails no finished pid stays behind to be asked about at
  // the next page.
  running_.reset();
  const std::vector<std::string> argv = {"/bin/sh", "-c", command_};
  const std::vector<std::string> environment = {
      "BRELLIX_CALLER=" + caller.name, "BRELLIX_LOCATION=" + caller.location,
      "BRELLIX_NODE=" + std::to_string(node_), "BRELLIX_ANSWER=" + answer};
  pid_t pid = 0;
  // Start returns 0 on success and otherwise an error number that strerror can word; pid is used
  // only after success.
  if (const int error = starter_.Start(argv, environment, pid)) {
    log_(std::string("page command cannot start: ") + std::strerror(error));
    return;
  }
  running_ = pid;
}

void PageCommand::NoteLeft(const CallerInfo& caller, const std::string& answer,
                           const std::vector<std::string>& lines) {
  std::string note;
  // The separator goes before every line but the first, so "CALL ME" and "SOON" give "CALL
  // ME\nSOON" with no LF at the end.
  for (const std::string& line : lines) note += (note.empty() ? "" : "\n") + line;
  const std::vector<std::string> argv = {"/bin/sh", "-c", command_};
  const std::vector<std::string> environment = {"BRELLIX_CALLER=" + caller.name,
                                                "BRELLIX_LOCATION=" + caller.location,
                                                "BRELLIX_NODE=" + std::to_string(node_),
                                                "BRELLIX_ANSWER=" + answer,
                                                "BRELLIX_EVENT=note",
                                                "BRELLIX_NOTE=" + note};
  // This pid is not stored in running_, so a note's command never holds back a later page's.
  pid_t pid = 0;
  if (const int error = starter_.Start(argv, environment, pid)) {
    log_(std::string("page command cannot start for the note: ") + std::strerror(error));
  }
}

}  // namespace brellix
