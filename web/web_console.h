// The web console's server: HTTP and WebSocket (optionally over TLS) for one door directory.
//
// RunWebConsole listens on the configured address and serves until SIGINT or SIGTERM (SIGHUP
// reads the password file again; so does every checked login, so a --set-password counts at
// once; a changed password ends every session, each open page sent {"t":"expired","why":...}
// and its WebSocket closed with that reason, and /login with such a session's cookie says so):
//
//   GET  /login, /login.js, /style.css   the login form (no session needed); /login with a
//                                        session cookie that is no longer live says so
//   POST /login                          password=... (form-encoded): 200 and a session cookie,
//                                        401 for a wrong password, 429 while the address (or,
//                                        after a flood of failures from anywhere, every address
//                                        that has not logged in lately) is held back (see
//                                        LoginThrottle; not checked then), 503 while
//                                        too many checks wait. The form posted by the browser
//                                        without its script gets pages instead: 303 to / or
//                                        the form again with why.
//   POST /logout                         ends the session
//   GET  /, /app.js, /sw.js              the console page and its service worker (a session
//                                        needed; "/" without one goes to /login)
//   GET  /sounds/N.wav                   the sound of page answer N (tune_audio.h), with an
//                                        ETag (a hash of its bytes; If-None-Match gets 304);
//                                        gzip-compressed (made once at the start, a tag of its
//                                        own, Vary: Accept-Encoding) when the request takes gzip;
//                                        no ranges (Accept-Ranges: none)
//   GET  /ws                             the WebSocket the page talks over (a session needed)
//
// Without --origin, a request whose Host could be another site's name (origin_check.h) gets
// 403 before anything else (its tries are never counted). A POST or WebSocket whose Origin is
// not the console's own gets 403, except the login form's own post (Origin "null" under the
// no-referrer policy, with Sec-Fetch-Site "same-origin" and Sec-Fetch-Mode "navigate"); any
// other path 404; a private path without a live session 401. Every response carries the
// security headers (a Content-Security-Policy that allows only the console's own files and no
// framing, nosniff, no referrer) and private ones "Cache-Control: no-store". The session cookie
// is HttpOnly, SameSite=Strict, Path=/, and Secure under TLS.
//
// Over the WebSocket the server sends JSON objects: {"t":"nodes",...} whenever the list
// changes, {"t":"page",...} when a node pages, the node's screen (screen_diff.h) once a node is
// opened, and {"t":"attached"|"busy"|"refused"|"ended"|"left"|"expired",...} as the console's
// state changes; the page sends PageMessages (page_message.h). {"t":"busy"} carries "holder"
// (the account holding the node's console), "pid" and "by": "web" when the holder is this
// server (another of the SysOp's browser pages), "console" for brellix-console. The page's
// "answer" answers whatever the door is doing (answer_plan.h: at the menu at once, a tune cut
// first, the beeps waited out) and each step is told as {"t":"answering","node":N,"what":
// "..."} until A and Enter are typed; nothing is typed for a node in chat.
//
// A node whose call the page history recorded carries "location" and "on_since" (when the
// call reached the door, "2026-12-24T14:52:03+01:00"). A page and a paging node carry "answer"
// and "choice", the menu's own words for it ("Warning
// type of music"); a page connecting while nodes page gets their {"t":"page",...,"late":true}
// after the node list, so it shows and rings them. {"t":"paging","on":bool} says whether
// paging is on (PAGE.DAT, read every 2 seconds and after each switch). The page may also send
// "paging\ton"/"paging\toff" (switched as BELLUP/BELLDOWN do, under their lock; a failure comes
// back as {"t":"error"}), "history" (answered {"t":"history","rows":[...],"logs":[...]}: the
// rows of brellix-console --history's table, the last 50 pages, and for each whether a kept
// chat answered it), "chat-log\tN" (answered {"t":"chat-log","row":N,"name":...,"lines":[...]}:
// the kept chat of row N of the history this page was sent, the server mapping the row to its
// file, door_dir_tools.h) and "end\tN" (the door on node N ends
// as at a hang-up, its history "by the SysOp": {"t":"call-ended","node":N}, or an error). A message
// over kMaxPageMessage bytes is answered
// {"t":"error","why":...} and nothing of it is typed; only one over 64 KiB closes the
// connection. Each WebSocket holds at most one node's console, and a node's console is held by
// one console at a time, as the door decides.
//
// Connections (connection_slots.h): a connection brings its first request whole, TLS handshake
// included, within 5 seconds, and until a live session is seen on it each next one as fast; a
// logged-in page's keep-alive waits 60 seconds. At most 4 such untrusted connections per
// address (the --trust-proxy address aside) and 64 in all, 256 connections in all: past a limit
// the oldest waiting one goes, so idle and slow connections cannot shut the SysOp out. Behind
// the --trust-proxy address the client's address is the last one in X-Forwarded-For.
//
// Logged on `log`, each line after its UTC time: where it listens, each login (failed ones with
// the client's address), and failures; never a password or a token.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "web/tune_audio.h"

namespace brellix {

struct WebConsoleConfig {
  std::string dir;
  std::string address;
  std::uint16_t port = 0;
  std::string tls_cert;  // both empty: plain HTTP
  std::string tls_key;
  std::string origin;       // "" : the scheme served and the request's Host
  std::string trust_proxy;  // "" or the proxy's address (CanonicalAddress form)
  std::string password_hash;
  PageSounds sounds;
};

// Returns the exit status: 0 after a signal, 1 when it could not listen or load the certificate
// (or its key is open to other accounts).
int RunWebConsole(WebConsoleConfig config, std::ostream& log);

}  // namespace brellix
