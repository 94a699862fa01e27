// Whether a request comes from the console's own page.
//
// A browser names the page that sent a request in its Origin header ("https://host:port", no
// path). The console's own origin is the one given with --origin (behind a reverse proxy: the
// address the SysOp types), or else the scheme this server speaks ("https" under TLS, "http"
// otherwise) with the request's Host header. Origins compare as text after lower-casing the
// scheme and host and dropping the scheme's default port (80, 443), so "HTTP://Host:80" is
// "http://host". An empty or missing Origin, "null", or anything that is not a plain
// scheme://host[:port] is never the console's own.
//
// Without --origin, a request's Host is believed only when no DNS name could have been turned
// to point at this server by another site (DNS rebinding): IsOwnHost is true for a Host naming
// "localhost" or a name under it, a loopback address, the listening address, or (when listening
// on every address, 0.0.0.0 or ::) any IP address; and for a request without Host (no browser
// sends one). The port is not looked at.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brellix {

// "scheme://host[:port]" in the form origins are compared in, or nullopt when `origin` is not one.
std::optional<std::string> CanonicalOrigin(std::string_view origin);

// An IPv4 or IPv6 address written as the system writes it ("::1", "127.0.0.1"), or "" when
// `text` is none.
std::string CanonicalAddress(std::string_view text);

// `host`: the Host header; `listening`: the address listened on (CanonicalAddress form).
bool IsOwnHost(std::string_view host, std::string_view listening);

bool IsOwnOrigin(std::string_view origin, std::string_view configured, std::string_view host,
                 bool tls);

}  // namespace brellix
