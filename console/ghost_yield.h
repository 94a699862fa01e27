// Asking the door on a node to give the node up, for a new door the BBS started there: a door
// whose caller never sent a byte (the BBS started it for a caller who had already hung up, and
// never told it) yields, one whose caller is there keeps the node.
//
// AskToYield connects to the console socket at `path`, sends YIELD (console_protocol.h) only when
// the socket's listener is the door's own account or root (PeerAllowed: a socket another
// account planted is sent nothing), and waits at most `timeout` for the answer. kYielded: the
// door there has been asked to end and is ending; kKept: its caller is there; kNoAnswer: no door
// answered as a door does (none listens, another account's socket, no answer in time). It never
// ends the program and leaves nothing open.
#pragma once

#include <chrono>
#include <string>

namespace brellix {

enum class YieldAnswer { kYielded, kKept, kNoAnswer };

YieldAnswer AskToYield(const std::string& path, std::chrono::milliseconds timeout);

}  // namespace brellix
