// The web console's server: HTTP and WebSocket (optionally over TLS) for one door directory.
//
// RunWebConsole listens on the configured address and serves until SIGINT or SIGTERM:
//
//   GET  /login, /login.js, /style.css   the login form (no session needed)
//   POST /login                          password=... (form-encoded): 200 and a session cookie,
//                                        401 for a wrong password, 429 while the address is
//                                        held back (see LoginThrottle; not checked then)
//   POST /logout                         ends the session
//   GET  /, /app.js                      the console page (a session needed; "/" without one
//                                        goes to /login)
//   GET  /sounds/N.wav                   the sound of page answer N (tune_audio.h)
//   GET  /ws                             the WebSocket the page talks over (a session needed)
//
// A POST or WebSocket whose Origin is not the console's own (origin_check.h) gets 403; any other
// path 404; a private path without a live session 401. Every response carries the security
// headers (a Content-Security-Policy that allows only the console's own files and no framing,
// nosniff, no referrer) and private ones "Cache-Control: no-store". The session cookie is
// HttpOnly, SameSite=Strict, Path=/, and Secure under TLS.
//
// Over the WebSocket the server sends JSON objects: {"t":"nodes",...} whenever the list
// changes, {"t":"page",...} when a node pages, the node's screen (screen_diff.h) once a node is
// opened, and {"t":"attached"|"busy"|"refused"|"ended"|"left"|"expired",...} as the console's
// state changes; the page sends PageMessages (page_message.h). Each WebSocket holds at most one
// node's console, and a node's console is held by one console at a time, as the door decides.
// At most 64 connections are served at once; more are closed as they come. Logged on `log`: where it listens, each login (failed ones with the client's address), and
// failures; never a password or a token.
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
  std::string origin;  // "" : the scheme served and the request's Host
  std::string password_hash;
  PageSounds sounds;
};

// Returns the exit status: 0 after a signal, 1 when it could not listen or load the certificate.
int RunWebConsole(WebConsoleConfig config, std::ostream& log);

}  // namespace brellix
