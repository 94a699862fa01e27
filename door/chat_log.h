// ChatLog: with --chat-log, each chat's lines kept in a file of its own under chats/ in the door
// directory, so the SysOp can read a chat again (callers should be told that chats are kept).
//
// At the start of a chat it makes chats/ when missing and a new file
// chats/YYYYMMDD-HHMMSS-nodeN.txt (a suffix -2, -3 ... when the name is taken): mode 0750 and
// 0640 where the door directory's group is the door's and may enter it (the SysOps' shared
// set-up), 0700 and 0600 otherwise. A chats/ another account owns, or one every account may
// write, keeps no chat. It writes a first line naming the caller; each line typed in the chat
// follows, as
// "HH:MM:SS SYSOP: TEXT" or "HH:MM:SS CALLER: TEXT" for whoever ended it with Enter (both type
// into the same line), every byte below 32 and byte 127 written as '?'. The last line notes
// the chat's end. chats/ must be a real directory (never a link) and each file is made new,
// never opened through a link; a chat whose file cannot be made or written is not kept and
// the call goes on. Times are local.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "door/door_observer.h"

namespace brellix {

inline constexpr const char* kChatDirectory = "chats";

class ChatLog : public DoorObserver {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  // `directory` is the door directory; `typed_locally` as for CallHistory.
  ChatLog(std::string directory, int node, std::function<bool()> typed_locally,
          Clock clock = std::chrono::system_clock::now);
  ~ChatLog() override;
  ChatLog(const ChatLog&) = delete;
  ChatLog& operator=(const ChatLog&) = delete;

  void AtMenu(const CallerInfo&) override {}
  void Paged(const CallerInfo&, const std::string&) override {}
  void InChat(const CallerInfo& caller) override;
  void ChatTyped(const CallerInfo& caller, const std::string& line) override;
  void Leaving(const CallerInfo& caller, CallEnd how) override;

 private:
  void Write(const std::string& line);
  void Close();

  std::string directory_;
  int node_;
  std::function<bool()> typed_locally_;
  Clock clock_;
  int fd_ = -1;
};

}  // namespace brellix
