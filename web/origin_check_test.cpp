/*
 * Table-driven checks of how a request is judged to be the console's own. Rows of OriginCase go
 * through IsOwnOrigin, which weighs the Origin against a configured origin, or against the scheme
 * and Host when that is "". Rows of HostCase go through IsOwnHost, which compares Host with the
 * listening address alone. Between them a plain test pins the text form CanonicalOrigin gives and
 * the inputs it refuses.
 */
#include "web/origin_check.h"

#include <gtest/gtest.h>

namespace brellix {
namespace {

// One row: four inputs in the order IsOwnOrigin takes them, then the expected answer. The name
// becomes part of the test's name, so it must be unique and hold only letters and digits.
struct OriginCase {
  const char* name;
  const char* origin;
  const char* configured;
  const char* host;
  bool tls;
  bool own;
};

class OriginCheck : public testing::TestWithParam<OriginCase> {};

TEST_P(OriginCheck, OnlyTheConsolesOwnOriginIsOwn) {
  const OriginCase& c = GetParam();
  EXPECT_EQ(IsOwnOrigin(c.origin, c.configured, c.host, c.tls), c.own);
}

// The "Null" and "UserInfo" rows repeat the same odd text in Host, so a bare comparison of Origin
// with Host would wrongly accept them. In the last two rows a configured origin replaces Host
// altogether: the address in Host is refused although it matches the Origin.
INSTANTIATE_TEST_SUITE_P(
    Cases, OriginCheck,
    testing::Values(
        OriginCase{"SameHostAndPort", "http://127.0.0.1:8023", "", "127.0.0.1:8023", false, true},
        OriginCase{"CaseAndDefaultPort", "HTTP://LocalHost:80", "", "localhost", false, true},
        OriginCase{"TlsDefaultPort", "https://bbs.example:443", "", "bbs.example", true, true},
        OriginCase{"Ipv6", "http://[::1]:8023", "", "[::1]:8023", false, true},
        OriginCase{"OtherHost", "http://evil.example:8023", "", "127.0.0.1:8023", false, false},
        OriginCase{"OtherPort", "http://127.0.0.1:8024", "", "127.0.0.1:8023", false, false},
        OriginCase{"PlainSchemeUnderTls", "http://bbs.example", "", "bbs.example", true, false},
        OriginCase{"Missing", "", "", "127.0.0.1:8023", false, false},
        OriginCase{"Null", "null", "", "null", false, false},
        OriginCase{"WithPath", "http://127.0.0.1:8023/x", "", "127.0.0.1:8023", false, false},
        OriginCase{"UserInfo", "http://a@127.0.0.1:8023", "", "a@127.0.0.1:8023", false, false},
        OriginCase{"SuffixTrick", "http://127.0.0.1:8023.evil", "", "127.0.0.1:8023", false, false},
        OriginCase{"OtherScheme", "ftp://127.0.0.1:8023", "", "127.0.0.1:8023", false, false},
        OriginCase{"ConfiguredBehindProxy", "https://bbs.example", "https://bbs.example",
                   "127.0.0.1:8023", false, true},
        OriginCase{"ConfiguredRefusesTheHost", "http://127.0.0.1:8023", "https://bbs.example",
                   "127.0.0.1:8023", false, false}),
    [](const testing::TestParamInfo<OriginCase>& info) { return info.param.name; });

// value_or("") turns a refusal into an ordinary mismatch instead of reading an empty optional.
TEST(CanonicalOrigin, GivesTheComparedForm) {
  EXPECT_EQ(CanonicalOrigin("HTTPS://Example.ORG:443").value_or(""), "https://example.org");
  EXPECT_EQ(CanonicalOrigin("http://example.org:8080").value_or(""), "http://example.org:8080");
  // In turn: no scheme, no host, a port without host, an empty port, six digits, a letter in the
  // port, a second colon, a foreign scheme.
  for (const char* bad :
       {"example.org", "http://", "http://:80", "http://host:", "http://host:123456",
        "http://host:8a", "http://a:b:c", "javascript://x"}) {
    EXPECT_FALSE(CanonicalOrigin(bad)) << bad;
  }
}

struct HostCase {
  const char* name;
  const char* host;
  const char* listening;
  bool own;
};

class HostCheck : public testing::TestWithParam<HostCase> {};

TEST_P(HostCheck, OnlyNamesNoOtherSiteCanPointHereAreBelieved) {
  const HostCase& c = GetParam();
  EXPECT_EQ(IsOwnHost(c.host, c.listening), c.own);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostCheck,
    testing::Values(HostCase{"ListeningAddress", "192.0.2.5:8023", "192.0.2.5", true},
                    HostCase{"Localhost", "LOCALHOST:8023", "127.0.0.1", true},
                    HostCase{"UnderLocalhost", "console.localhost:8023", "127.0.0.1", true},
                    HostCase{"OtherLoopback", "127.0.0.2:8023", "127.0.0.1", true},
                    HostCase{"Ipv6Loopback", "[::1]:8023", "127.0.0.1", true},
                    HostCase{"AnyAddressWhenListeningOnAll", "198.51.100.7", "0.0.0.0", true},
                    HostCase{"NoHost", "", "127.0.0.1", true},
                    HostCase{"RebindingName", "evil.example:8023", "127.0.0.1", false},
                    HostCase{"NameEvenWhenListeningOnAll", "bbs.example", "::", false},
                    HostCase{"LocalhostAsPrefix", "localhost.evil.example", "127.0.0.1", false},
                    HostCase{"OtherAddress", "192.0.2.6:8023", "192.0.2.5", false},
                    HostCase{"BrokenBracket", "[::1:8023", "127.0.0.1", false}),
    [](const testing::TestParamInfo<HostCase>& info) { return info.param.name; });

}  // namespace
}  // namespace brellix
