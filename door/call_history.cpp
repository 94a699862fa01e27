/*
 * Turns the stages of one call into tab-separated lines appended to a file. Started writes the
 * opening line once, whichever stage is reported first, and Finish writes the closing ones.
 * Leaving ends the call with a known reason; Ended, given the exit status, closes a call that did
 * not get that far. The flags are not reset, so an object serves a single call.
 */
#include "door/call_history.h"

#include <csignal>
#include <utility>

#include "door/record_text.h"
#include "platform/door_dir_file.h"

namespace brellix {
namespace {

std::string_view EndWord(CallEnd how) {
  switch (how) {
    case CallEnd::kPagingOff:
      return "paging-off";
    case CallEnd::kAnswerSix:
      return "answer-6";
    case CallEnd::kChatExit:
      return "exit";
    case CallEnd::kIdle:
      return "idle";
    case CallEnd::kNoCaller:
      return "no caller";
    case CallEnd::kBySysOp:
      return "by the SysOp";
  }
  return "?";
}

}  // namespace

CallHistory::CallHistory(std::string path, int node, std::function<bool()> typed_locally,
                         Clock clock)
    : path_(std::move(path)),
      node_(node),
      typed_locally_(std::move(typed_locally)),
      clock_(std::move(clock)) {}

void CallHistory::Record(const CallerInfo& caller, std::string_view event, std::string_view detail,
                         std::chrono::system_clock::time_point when) {
  // Kept for Ended, which is given no caller.
  last_caller_ = caller;
  const std::string line = LocalTime(when, "%Y-%m-%dT%H:%M:%S%z") + '\t' + std::to_string(node_) +
                           '\t' + std::string(event) + '\t' + RecordText(caller.name) + '\t' +
                           RecordText(caller.location) + '\t' + std::string(detail) + '\n';
  AppendLine(path_, line);
}

void CallHistory::Started(const CallerInfo& caller) {
  if (started_) return;
  started_ = true;
  Record(caller, "call", "", clock_());
}

void CallHistory::AtMenu(const CallerInfo& caller) { Started(caller); }

void CallHistory::Paged(const CallerInfo& caller, const std::string& answer) {
  Started(caller);
  Record(caller, "page", answer, clock_());
}

void CallHistory::InChat(const CallerInfo& caller) {
  Started(caller);
  in_chat_ = true;
  chat_began_ = clock_();
  // The line carries the same time that Finish later measures the chat from.
  Record(caller, "chat", typed_locally_ && typed_locally_() ? "sysop" : "caller", chat_began_);
}

void CallHistory::Finish(const CallerInfo& caller, std::string_view how) {
  // One reading serves both lines, so chat-end and end carry the same time. The chat's length is
  // cut to whole seconds: 59.9 becomes 59.
  const auto now = clock_();
  if (in_chat_) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - chat_began_);
    Record(caller, "chat-end", std::to_string(seconds.count()), now);
    in_chat_ = false;
  }
  Record(caller, "end", how, now);
  ended_ = true;
}

void CallHistory::Leaving(const CallerInfo& caller, CallEnd how) {
  Started(caller);
  Finish(caller, EndWord(how));
}

void CallHistory::Ended(int status, std::optional<CallEnd> how) {
  // After Leaving the end is already written, and a call that never started has nothing to close.
  if (ended_ || !started_) return;
  if (how) {
    Finish(last_caller_, EndWord(*how));
    return;
  }
  // The carrier-loss path ends with status 0; SIGHUP is a hang-up too.
  const bool hang_up = status == 0 || status == 128 + SIGHUP;
  // With SIGHUP as 1 and SIGTERM as 15, status 129 gives hang-up, 143 gives signal and 1 gives
  // failure.
  Finish(last_caller_, hang_up ? "hang-up" : status > 128 ? "signal" : "failure");
}

}  // namespace brellix
