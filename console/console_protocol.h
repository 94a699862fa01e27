// The console socket's protocol: what a client may ask a door, and the lines the door answers.
//
// A client may send one request line as the first bytes after connecting:
//
//   "BRELLIX-CONSOLE ATTACH\n"  take the node's console. The door answers "OK\n" and then the
//                               screen stream (below), or "BUSY\t<pid>\t<user>\n" and closes when
//                               another console holds it.
//   "BRELLIX-CONSOLE STATUS\n"  the door answers "<node>\t<caller>\t<state>\n" and closes. It
//                               never takes the console.
//   "BRELLIX-CONSOLE WAIT\n"    the door keeps the connection and, at the next page, sends
//                               "PAGE\t<node>\t<caller>\t<answer>\t<time>\n" and closes
//                               (<time>: when the page came, milliseconds since 1970).
//   "BRELLIX-CONSOLE PAGING\n"  the door answers at once with the PAGE line of its page when it
//                               pages and no console holds it (a page nobody answers), else
//                               "NONE\n", and closes; so a client that starts late, or comes
//                               back from another node, takes the oldest page first.
//   "BRELLIX-CONSOLE YIELD\n"   for a new door started on this node: when the door's caller has
//                               sent nothing at all (not one byte, no telnet answer), the door
//                               answers "YIELDED\n", closes and ends as at a hang-up (the history
//                               says "no caller"), so the node is free moments later; otherwise
//                               it answers "KEPT\n", closes and goes on with its call.
//   "BRELLIX-CONSOLE END\n"     the SysOp ends the call: the door answers "ENDED\n", closes and
//                               ends as at a hang-up (the history says "by the SysOp").
//
// Every request, YIELD and END included, is taken only from a client of the door's own user or
// root (console_socket.h's PeerAllowed); anyone else is closed unanswered.
//
// A client that sends nothing within a short grace after connecting, or whose first bytes cannot
// begin a request, is a plain viewer (`socat - UNIX-CONNECT:PATH`): it is attached as with ATTACH
// but without the "OK" line, a busy refusal comes as one readable text line, and whatever it sent
// is keys.
//
// Once attached, the door sends terminal bytes only: the whole screen first (screen_render.h),
// then every change as it happens; everything the client sends is keys, decoded as the terminal
// keyboard decodes them. <caller> is the caller's name (its first kNameGlyphLimit bytes) with
// every byte as its CP437 glyph in UTF-8, so no field ever holds a tab, a line end or a control
// byte; <state> is one of the words below. A client shows fields through SafeText, which trusts
// nothing it is sent.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace brellix {

enum class DoorState { kStarting, kAtMenu, kPaging, kInChat };

// "starting", "menu", "paging", "chat"; ParseDoorState gives nullopt for any other word.
std::string_view DoorStateWord(DoorState state);
std::optional<DoorState> ParseDoorState(std::string_view word);

enum class RequestKind { kUndecided, kAttach, kStatus, kWait, kPaging, kYield, kEnd, kKeys };

struct Request {
  RequestKind kind;
  std::size_t length;  // bytes of the request line (0 for kUndecided and kKeys)
};

// Classifies a client's first bytes: a whole request line, the start of one (kUndecided: wait
// for more), or keys.
Request ParseRequest(std::string_view first_bytes);

// The request lines a client sends.
std::string RequestLine(RequestKind kind);

struct DoorStatus {
  int node = 0;
  std::string caller;  // UTF-8
  DoorState state = DoorState::kStarting;
};

// A caller's name (CP437 bytes) as a field: each byte its glyph in UTF-8.
std::string FieldText(std::string_view cp437);

// The status and page lines carry at most this many glyphs of the caller's name (the door keeps
// the whole name), so a line stays short whatever the drop file holds.
inline constexpr std::size_t kNameGlyphLimit = 80;

std::string StatusLine(int node, std::string_view caller_cp437, DoorState state);
std::optional<DoorStatus> ParseStatusLine(std::string_view line);

struct PageNotice {
  int node = 0;
  std::string caller;  // UTF-8
  std::string answer;
  long long time = 0;  // milliseconds since 1970; 0 when the line gave none
};
std::string PageLine(int node, std::string_view caller_cp437, std::string_view answer,
                     long long time = 0);
std::optional<PageNotice> ParsePageLine(std::string_view line);

inline constexpr std::string_view kNoPageLine = "NONE\n";

inline constexpr std::string_view kAttachedLine = "OK\n";

// The answers to YIELD and END.
inline constexpr std::string_view kYieldedLine = "YIELDED\n";
inline constexpr std::string_view kKeptLine = "KEPT\n";
inline constexpr std::string_view kEndedLine = "ENDED\n";

struct Holder {
  pid_t pid = 0;
  std::string user;
};
std::string BusyLine(const Holder& holder);
std::optional<Holder> ParseBusyLine(std::string_view line);
// What a plain viewer is told when another console holds the node.
std::string BusyText(int node, const Holder& holder);

// `text` with everything but printable UTF-8 (platform/utf8.h) replaced by '?': no control
// byte, no escape, no C1 code, no broken, overlong or surrogate sequence reaches the terminal it
// is shown on.
std::string SafeText(std::string_view text);

}  // namespace brellix
