// brellix-web's command line.
//
//   brellix-web [--dir DIR] [--listen ADDR:PORT] [--tls-cert FILE --tls-key FILE]
//               [--origin URL] [--trust-proxy ADDRESS] [--insecure-http]
//   brellix-web [--dir DIR] --set-password
//   brellix-web --help | --version
//
// ParseWebOptions takes the words after the program's name; `error` is "" when they were right
// and otherwise a sentence for the user (the options' values are shown through SafeText).
// --listen takes an IPv4 address or a bracketed IPv6 one, then a port (0 picks a free one);
// --tls-cert and --tls-key come together or not at all; --trust-proxy takes an IPv4 or IPv6
// address (no brackets), kept as CanonicalAddress (origin_check.h) writes it. An address
// outside the loopback (127/8, ::1) with no TLS is refused unless --insecure-http is given:
// the password and the session cookie would cross the network in clear (TLS, or a TLS proxy
// in front of a loopback address, is the way).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace brellix {

struct WebOptions {
  std::string dir = ".";
  std::string address = "127.0.0.1";
  std::uint16_t port = 8023;
  std::string tls_cert;
  std::string tls_key;
  std::string origin;
  std::string trust_proxy;
  bool insecure_http = false;  // plain HTTP outside the loopback, asked for
  bool set_password = false;
  bool help = false;
  bool version = false;
};

struct ParsedWebOptions {
  WebOptions options;
  std::string error;
};

ParsedWebOptions ParseWebOptions(const std::vector<std::string_view>& words);
std::string WebUsage();

}  // namespace brellix
