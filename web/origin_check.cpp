/*
 * Brings origins, addresses and host names into one spelling so that they can be compared as plain
 * strings. IsOwnOrigin passes both sides through CanonicalOrigin, and IsOwnHost uses
 * CanonicalAddress for hosts written as numbers. Input that cannot be parsed yields nullopt or an
 * empty string, which the checks turn into a refusal.
 */
#include "web/origin_check.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>

namespace brellix {
namespace {

std::string Lower(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

// Leaves out '/', '@' and spaces, so an origin with a path or user name is refused.
bool HostChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '[' ||
         c == ']' || c == ':';
}

}  // namespace

std::optional<std::string> CanonicalOrigin(std::string_view origin) {
  const std::size_t separator = origin.find("://");
  if (separator == std::string_view::npos) return std::nullopt;
  const std::string scheme = Lower(origin.substr(0, separator));
  if (scheme != "http" && scheme != "https") return std::nullopt;
  std::string authority = Lower(origin.substr(separator + 3));
  if (authority.empty() || !std::all_of(authority.begin(), authority.end(), HostChar)) {
    return std::nullopt;
  }
  // The port is what follows the last colon outside an IPv6 literal's brackets.
  const std::size_t bracket = authority.rfind(']');
  const std::size_t colon = authority.rfind(':');
  // In "[::1]:8080" the last colon follows the bracket and starts a port; in "[::1]" it belongs to
  // the address.
  if (colon != std::string::npos && (bracket == std::string::npos || colon > bracket)) {
    const std::string port = authority.substr(colon + 1);
    if (port.empty() || port.size() > 5 ||
        !std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); })) {
      return std::nullopt;
    }
    if ((scheme == "http" && port == "80") || (scheme == "https" && port == "443")) {
      authority.resize(colon);
    }
  } else if (authority.find(':') != std::string::npos && authority.front() != '[') {
    return std::nullopt;
  }
  // Catches a missing host: ":80" under http is empty by now, and ":8080" still starts with its
  // colon.
  if (authority.empty() || authority.front() == ':') return std::nullopt;
  return scheme + "://" + authority;
}

bool IsOwnOrigin(std::string_view origin, std::string_view configured, std::string_view host,
                 bool tls) {
  const std::optional<std::string> given = CanonicalOrigin(origin);
  if (!given) return false;
  // A configured origin replaces the Host header entirely; `host` and `tls` count only without
  // one.
  const std::optional<std::string> own =
      configured.empty()
          ? CanonicalOrigin(std::string(tls ? "https://" : "http://") + std::string(host))
          : CanonicalOrigin(configured);
  return own && *own == *given;
}

std::string CanonicalAddress(std::string_view text) {
  const std::string given(text);
  unsigned char bytes[16];
  char shown[INET6_ADDRSTRLEN];
  for (int family : {AF_INET, AF_INET6}) {
    if (inet_pton(family, given.c_str(), bytes) == 1) {
      // Converting to bytes and back gives one spelling: "0:0:0:0:0:0:0:1" becomes "::1".
      return inet_ntop(family, bytes, shown, sizeof shown) ? shown : "";
    }
  }
  return "";
}

bool IsOwnHost(std::string_view host, std::string_view listening) {
  if (host.empty()) return true;
  std::string name = Lower(host);
  if (name.front() == '[') {
    const std::size_t close = name.find(']');
    if (close == std::string::npos) return false;
    name = name.substr(1, close - 1);
  } else {
    name = name.substr(0, name.find(':'));
  }
  // ".localhost" is 10 characters long, so a longer name has something before the dot.
  if (name == "localhost" || (name.size() > 10 && name.ends_with(".localhost"))) return true;
  const std::string address = CanonicalAddress(name);
  if (address.empty()) return false;
  // `listening` is compared as text, so it must already be in CanonicalAddress's spelling. When
  // listening on every interface, any numeric address passes.
  if (address == listening || listening == "0.0.0.0" || listening == "::") return true;
  return address == "::1" ||
         (address.find('.') != std::string::npos && address.starts_with("127."));
}

}  // namespace brellix
