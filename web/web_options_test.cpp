/*
 * Tests ParseWebOptions through its public result alone: the defaults and stored values, words
 * that must give an error, and the rule on plain HTTP outside the loopback. The last two run from
 * tables, so a new case is one more row. No server is started and no certificate file is needed,
 * since the parser keeps paths as text.
 */
#include "web/web_options.h"

#include <gtest/gtest.h>

namespace brellix {
namespace {

TEST(WebOptions, DefaultsAndEachOption) {
  ParsedWebOptions none = ParseWebOptions({});
  EXPECT_EQ(none.error, "");
  EXPECT_EQ(none.options.dir, ".");
  EXPECT_EQ(none.options.address, "127.0.0.1");
  EXPECT_EQ(none.options.port, 8023);

  // Mixes the "--name value" and "--name=value" forms, so both ways of taking a value are covered.
  // Port 0 must be accepted, and the brackets must be gone from the stored address.
  ParsedWebOptions all = ParseWebOptions({"--dir", "/opt/bbs", "--listen=[::1]:0", "--tls-cert",
                                          "c.pem", "--tls-key=k.pem", "--origin",
                                          "https://bbs.example", "--trust-proxy", "0:0::1"});
  EXPECT_EQ(all.error, "");
  EXPECT_EQ(all.options.dir, "/opt/bbs");
  EXPECT_EQ(all.options.address, "::1");
  EXPECT_EQ(all.options.port, 0);
  EXPECT_EQ(all.options.tls_cert, "c.pem");
  EXPECT_EQ(all.options.tls_key, "k.pem");
  EXPECT_EQ(all.options.origin, "https://bbs.example");
  EXPECT_EQ(all.options.trust_proxy, "::1") << "kept as client addresses are written";
  EXPECT_TRUE(ParseWebOptions({"--set-password"}).options.set_password);
}

TEST(WebOptions, WrongWordsSaySo) {
  // Each row has one fault, such as no colon, a port over 65535, an empty host, an IPv6 address
  // without brackets, or a certificate without its key. That last one is found after the loop, the
  // others inside it.
  const std::vector<std::vector<std::string_view>> wrong = {{"--dir"},
                                                            {"--listen", "8023"},
                                                            {"--listen", "host:99999"},
                                                            {"--listen", ":1"},
                                                            {"--listen", "::1:8023"},
                                                            {"--tls-cert", "c.pem"},
                                                            {"--origin", "x"},
                                                            {"--trust-proxy", "proxy.lan"},
                                                            {"--trust-proxy", "[::1]"},
                                                            {"--bogus"},
                                                            {"extra"},
                                                            {"--help=yes"}};
  for (const auto& words : wrong) {
    // Any error text will do here; the first word of the row names the failing case.
    EXPECT_NE(ParseWebOptions(words).error, "") << words.front();
  }
}

// Plain HTTP is refused outside the loopback, where the password and the cookie would cross the
// network in clear, unless TLS is given or plain HTTP is asked for by name.
TEST(WebOptions, PlainHttpOutsideTheLoopbackIsRefusedUnlessAskedFor) {
  struct Case {
    std::vector<std::string_view> words;
    bool refused;
  };
  const std::vector<Case> cases = {
      {{"--listen", "127.0.0.1:8023"}, false},
      {{"--listen", "127.8.9.10:8023"}, false},
      {{"--listen", "[::1]:8023"}, false},
      {{"--listen", "[::ffff:127.0.0.1]:8023"}, false},
      {{"--listen", "0.0.0.0:8023"}, true},
      {{"--listen", "192.168.1.5:8023"}, true},
      {{"--listen", "[::]:8023"}, true},
      {{"--listen", "[::ffff:10.0.0.1]:8023"}, true},
      {{"--listen", "[fe80::1]:8023"}, true},
      {{"--listen", "0.0.0.0:8023", "--insecure-http"}, false},
      {{"--insecure-http", "--listen=[::]:0"}, false},
      {{"--listen", "0.0.0.0:8023", "--tls-cert", "c.pem", "--tls-key", "k.pem"}, false},
      {{"--listen", "0.0.0.0:8023", "--set-password"}, false},
      {{"--listen", "0.0.0.0:8023", "--origin", "https://bbs.example"}, true},
  };
  for (const Case& c : cases) {
    std::string words;
    for (std::string_view word : c.words) words += std::string(word) + " ";
    const ParsedWebOptions parsed = ParseWebOptions(c.words);
    if (c.refused) {
      // Looks for the part after the address, so one text fits each refused row.
      EXPECT_NE(parsed.error.find("outside the loopback, would send the password and the session "
                                  "cookie in clear: give --tls-cert and --tls-key, or listen on "
                                  "127.0.0.1 behind a TLS proxy, or add --insecure-http"),
                std::string::npos)
          << words << parsed.error;
      EXPECT_EQ(parsed.error.find('\n'), std::string::npos) << "one line";
    } else {
      EXPECT_EQ(parsed.error, "") << words;
    }
  }
  EXPECT_TRUE(ParseWebOptions({"--insecure-http"}).options.insecure_http);
  // The flag with a value must be an error, not quietly taken as consent to plain HTTP.
  EXPECT_NE(ParseWebOptions({"--insecure-http=yes"}).error, "");
}

}  // namespace
}  // namespace brellix
