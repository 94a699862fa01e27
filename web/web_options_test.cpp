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
    EXPECT_NE(ParseWebOptions(words).error, "") << words.front();
  }
}

}  // namespace
}  // namespace brellix
