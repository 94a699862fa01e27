/*
 * Turns brellix-web's command-line words into a ParsedWebOptions and holds the usage text.
 * ParseWebOptions walks the words once, filling the options as it goes, and returns at the first
 * wrong word with a sentence in error. Checks that involve several options wait until the loop has
 * ended, so the order of the words does not matter to them. SplitListen takes the --listen value
 * apart, and BeyondLoopback decides whether plain HTTP on that address has to be asked for.
 */
#include "web/web_options.h"

#include <arpa/inet.h>

#include <charconv>
#include <cstring>

#include "console/console_protocol.h"
#include "web/origin_check.h"

namespace brellix {
namespace {

// Splits at the last colon, so "[::1]:0" gives the host "[::1]" and the port "0". The host is not
// checked to be an address, so a name passes too. The options are written after all checks have
// passed; on false they are as they were.
bool SplitListen(std::string_view text, WebOptions& options) {
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  std::string_view host = text.substr(0, colon);
  std::string_view port = text.substr(colon + 1);
  if (host.front() == '[') {
    if (host.size() < 3 || host.back() != ']') return false;
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string_view::npos) {
    // Without brackets "::1:8023" could be one address or an address and a port, so it is refused,
    // not guessed at.
    return false;
  }
  unsigned value = 0;
  auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
  // from_chars stops at the first character that is not a digit, so "80x" reads 80 but ends early
  // and is refused. The range is checked on the wider type, since a cast of 99999 to 16 bits would
  // wrap to 34463.
  if (port.empty() || error != std::errc() || end != port.data() + port.size() || value > 65535) {
    return false;
  }
  options.address = std::string(host);
  options.port = static_cast<std::uint16_t>(value);
  return true;
}

// Whether `address` is outside the loopback; false for one that is not an address at all (the
// server says so when it tries to listen there).
bool BeyondLoopback(const std::string& address) {
  in_addr v4;
  if (inet_pton(AF_INET, address.c_str(), &v4) == 1) {
    return (ntohl(v4.s_addr) >> 24) != 127;
  }
  in6_addr v6;
  if (inet_pton(AF_INET6, address.c_str(), &v6) != 1) return false;
  if (IN6_IS_ADDR_LOOPBACK(&v6)) return false;
  return !(IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127);
}

}  // namespace

ParsedWebOptions ParseWebOptions(const std::vector<std::string_view>& words) {
  ParsedWebOptions parsed;
  WebOptions& options = parsed.options;
  for (std::size_t i = 0; i < words.size(); ++i) {
    std::string_view word = words[i];
    std::string_view value;
    const std::size_t equals = word.find('=');
    const bool joined = word.substr(0, 2) == "--" && equals != std::string_view::npos;
    const std::string_view name = joined ? word.substr(0, equals) : word;
    // Reads the value after "=" or else the next word, moving the loop's own index so that word is
    // not parsed as an option. The next word is taken even if it begins with "--". An empty value,
    // as in "--dir=", counts as missing.
    auto take_value = [&]() -> bool {
      if (joined) {
        value = word.substr(equals + 1);
      } else if (i + 1 < words.size()) {
        value = words[++i];
      } else {
        value = {};
      }
      if (value.empty()) {
        // The name needs no SafeText: take_value runs after name has matched a known option.
        parsed.error = "option '" + std::string(name) + "' needs a value";
        return false;
      }
      return true;
    };
    // Flags take no value, so "--help=yes" matches no branch and ends as an unknown option.
    if ((name == "--help" || name == "-h") && !joined) {
      options.help = true;
    } else if ((name == "--version" || name == "-V") && !joined) {
      options.version = true;
    } else if (name == "--insecure-http" && !joined) {
      options.insecure_http = true;
    } else if (name == "--set-password" && !joined) {
      options.set_password = true;
    } else if (name == "--dir") {
      if (!take_value()) return parsed;
      options.dir = std::string(value);
    } else if (name == "--listen") {
      if (!take_value()) return parsed;
      if (!SplitListen(value, options)) {
        parsed.error = "'--listen' wants ADDRESS:PORT, not '" + SafeText(value) + "'";
        return parsed;
      }
    } else if (name == "--tls-cert") {
      if (!take_value()) return parsed;
      options.tls_cert = std::string(value);
    } else if (name == "--tls-key") {
      if (!take_value()) return parsed;
      options.tls_key = std::string(value);
    } else if (name == "--origin") {
      if (!take_value()) return parsed;
      // CanonicalOrigin serves as a check here; the origin is kept as it was typed.
      if (!CanonicalOrigin(value)) {
        parsed.error = "'--origin' wants scheme://host[:port], not '" + SafeText(value) + "'";
        return parsed;
      }
      options.origin = std::string(value);
    } else if (name == "--trust-proxy") {
      if (!take_value()) return parsed;
      options.trust_proxy = CanonicalAddress(value);
      if (options.trust_proxy.empty()) {
        parsed.error = "'--trust-proxy' wants an IP address, not '" + SafeText(value) + "'";
        return parsed;
      }
    } else {
      parsed.error = "unknown option '" + SafeText(word) + "'";
      return parsed;
    }
  }
  // Option values are never empty once taken, so empty means not given, and a difference means one
  // came alone.
  if (options.tls_cert.empty() != options.tls_key.empty()) {
    parsed.error = "'--tls-cert' and '--tls-key' go together";
    return parsed;
  }
  // With --set-password, --help or --version the listening address is not put to the plain HTTP
  // check.
  const bool serves = !options.set_password && !options.help && !options.version;
  if (serves && options.tls_cert.empty() && !options.insecure_http &&
      BeyondLoopback(options.address)) {
    parsed.error = "plain HTTP on " + SafeText(options.address) +
                   ", outside the loopback, would send the password and the session cookie in "
                   "clear: give --tls-cert and --tls-key, or listen on 127.0.0.1 behind a TLS "
                   "proxy, or add --insecure-http to serve plain HTTP anyway";
  }
  return parsed;
}

std::string WebUsage() {
  // The defaults named in this text are written by hand and have to follow those in WebOptions.
  return "Usage: brellix-web [--dir DIR] [--listen ADDR:PORT] [--tls-cert FILE --tls-key FILE]\n"
         "                   [--origin URL] [--trust-proxy ADDRESS] [--insecure-http]\n"
         "       brellix-web [--dir DIR] --set-password\n"
         "The SysOp's web console: every node's screen and keyboard in a browser.\n"
         "\n"
         "  --dir DIR           the door directory (default: the current directory)\n"
         "  --listen ADDR:PORT  where to listen (default: 127.0.0.1:8023)\n"
         "  --tls-cert FILE     serve HTTPS with this certificate chain (PEM)\n"
         "  --tls-key FILE      and this private key (PEM)\n"
         "  --origin URL        the console's address as the browser sees it, behind a proxy\n"
         "                      (for example https://bbs.example.org); without it only the\n"
         "                      listening address and localhost names are served\n"
         "  --trust-proxy ADDRESS  the reverse proxy at ADDRESS names the client in\n"
         "                      X-Forwarded-For (from no other address is it believed)\n"
         "  --insecure-http     serve plain HTTP on an address outside the loopback\n"
         "  --set-password      set the SysOp's password (asked twice) and end\n"
         "  --help              show this text\n"
         "  --version           show the version\n"
         "\n"
         "Signals: SIGTERM and SIGINT stop it (exit status 0); SIGHUP reads the password file\n"
         "again and goes on serving (a changed password ends every session made with the old).\n"
         "Exit status: 0 after a stop by signal, --help, --version or --set-password; 1 when\n"
         "the options are wrong, the password file is missing or unsafe, the certificate or key\n"
         "cannot be loaded or is readable by others, or the address cannot be listened on.\n";
}

}  // namespace brellix
