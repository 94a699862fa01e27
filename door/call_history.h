// CallHistory: the page history, calldoor.history in the door directory, one line per event of
// a call, so a SysOp (or a script) can see who paged, when, with which answer, whether the SysOp
// answered and how long the chat lasted, and who found paging off.
//
// A record is one line of six fields separated by tabs, ending in LF:
//
//   TIME  NODE  EVENT  CALLER  LOCATION  DETAIL
//
// TIME is local time as 2026-12-24T14:52:03+0100, NODE the node number, CALLER and LOCATION the
// drop file's (every tab and other byte below 32, and byte 127, written as '?'). EVENT and DETAIL:
//
//   call        ""                      the call reached the menu or the paging-off notice
//   page        the menu answer, 1-5
//   chat        sysop | caller          the chat began; who typed the A and Enter
//   chat-end    the chat's seconds      the chat ended (EXIT, or the call's end)
//   end         paging-off | answer-6 | exit | idle | no caller | by the SysOp | hang-up |
//               signal | failure
//
// The file is made with mode 0640, or 0600 where the door directory's group is not the door's
// or may not enter it, and opened for each record without following a link, only when it is a
// regular file that a trusted account owns, without waiting (platform/door_dir_file.h); each
// record is one
// write, so the records of several nodes never mix. A record that cannot be written is lost and
// the call goes on. Ended records the end that Leaving did not (the caller hanging up, a signal,
// a failure), once per call.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "door/door_observer.h"

namespace brellix {

inline constexpr const char* kHistoryName = "calldoor.history";

class CallHistory : public DoorObserver {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  // `typed_locally` says whether the line just ended was ended at the BBS machine's keyboard.
  CallHistory(std::string path, int node, std::function<bool()> typed_locally,
              Clock clock = std::chrono::system_clock::now);

  void AtMenu(const CallerInfo& caller) override;
  void Paged(const CallerInfo& caller, const std::string& answer) override;
  void InChat(const CallerInfo& caller) override;
  void Leaving(const CallerInfo& caller, CallEnd how) override;

  // The door ended with exit status `status` (ProgramEnd's, or 1 for a failure): records the end
  // unless one was recorded, as `how` when the end was asked for from outside (a console).
  void Ended(int status, std::optional<CallEnd> how = std::nullopt);

 private:
  void Record(const CallerInfo& caller, std::string_view event, std::string_view detail,
              std::chrono::system_clock::time_point when);
  void Started(const CallerInfo& caller);
  void Finish(const CallerInfo& caller, std::string_view how);

  std::string path_;
  int node_;
  std::function<bool()> typed_locally_;
  Clock clock_;
  bool started_ = false;
  bool ended_ = false;
  CallerInfo last_caller_;
  std::chrono::system_clock::time_point chat_began_;
  bool in_chat_ = false;
};

}  // namespace brellix
