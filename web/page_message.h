// PageMessage: what the page may ask of the console, read from one WebSocket text message.
//
// A message is a verb, and for some verbs a tab and an argument:
//
//   "open\tN"      watch node N (1-999): take its console, as brellix-console N does
//   "text\tTEXT"   type TEXT on the node's local keyboard (printable characters only)
//   "key\tNAME"    press one named key: Enter, Backspace, Tab, Escape, Up, Down, Left, Right,
//                  Home, End, Insert, Delete, PageUp, PageDown, F1-F12
//   "answer"       answer the page: A and Enter
//   "chat\tTEXT"   a chat line: TEXT (printable) and Enter
//   "leave"        let go of the node's console (the door goes on)
//   "paging\ton"   switch paging on for every node, as BELLUP does ("paging\toff": BELLDOWN)
//   "history"      send the page history
//   "chat-log\tN"  send the kept chat of row N (1-999) of the history the page was last sent
//   "end\tN"       end the call on node N (1-999), as at a hang-up
//   "notes-read"   the callers' notes the page was last sent have been shown
//
// ParsePageMessage gives nullopt for anything else: an unknown verb, a missing or extra
// argument, a message over kMaxPageMessage bytes, TEXT that is not UTF-8 or holds a control
// character (C0, DEL, C1). KeysOf gives the bytes the console socket is sent for a message: the
// terminal's bytes for each key (Backspace as DEL, Enter as CR, the extended keys as the escape
// sequences the door's key decoder knows), never a byte the page chose beyond printable text.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace brellix {

// The most bytes one message may hold. The page cuts a longer chat line or paste into several
// messages of at most this many UTF-8 bytes each (MAX_MESSAGE_BYTES in web/site/app.js).
inline constexpr std::size_t kMaxPageMessage = 4096;

enum class PageVerb {
  kOpen,
  kText,
  kKey,
  kAnswer,
  kChat,
  kLeave,
  kPagingOn,
  kPagingOff,
  kHistory,
  kEnd,
  kNotesRead,
  kChatLog
};

struct PageMessage {
  PageVerb verb;
  int node = 0;          // kOpen, kEnd: the node; kChatLog: the history's row
  std::string argument;  // kText, kChat: the text; kKey: the key's name
};

std::optional<PageMessage> ParsePageMessage(std::string_view message);

// The bytes typed for a kText, kKey, kAnswer or kChat message ("" for the others: they are
// not keys).
std::string KeysOf(const PageMessage& message);

// The terminal's bytes for a named key, or nullopt when it has no such name.
std::optional<std::string_view> NamedKey(std::string_view name);

}  // namespace brellix
