/*
 * Drives SessionStore with a clock the tests move by hand, so hours pass at once. Each test makes
 * sessions, adds to now and asks which tokens still live. The steps are chosen to land just
 * before, on or past the 30-minute and 12-hour limits.
 */
#include "web/session_store.h"

#include <gtest/gtest.h>

#include <set>

namespace brellix {
namespace {

using std::chrono::hours;
using std::chrono::minutes;

class SessionStoreTest : public testing::Test {
 protected:
  std::chrono::steady_clock::time_point now{};
  // The lambda reads now through this at every call, so adding to now moves the store's time at
  // once.
  SessionStore store{[this] { return now; }};
};

TEST_F(SessionStoreTest, TokensAreLongRandomHexAndLiveUntilEnded) {
  std::set<std::string> tokens;
  for (int i = 0; i < 20; ++i) tokens.insert(store.Create());
  EXPECT_EQ(tokens.size(), 20u);
  for (const std::string& token : tokens) {
    EXPECT_EQ(token.size(), 64u);
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_TRUE(store.Touch(token));
  }
  const std::string token = *tokens.begin();
  store.End(token);
  EXPECT_FALSE(store.Touch(token));
  EXPECT_FALSE(store.IsLive(token));
}

TEST_F(SessionStoreTest, UnknownTokensAreNeverLive) {
  const std::string token = store.Create();
  // Near misses of a real token: empty, a digit short, a digit long, and two of the right length
  // with other contents.
  for (const std::string& other : {std::string(), token.substr(0, 63), token + "0",
                                   std::string(64, '0'), token.substr(1) + "x"}) {
    EXPECT_FALSE(store.Touch(other)) << other;
  }
}

TEST_F(SessionStoreTest, IdleHalfAnHourEndsTheSession) {
  const std::string token = store.Create();
  now += minutes(29);
  EXPECT_TRUE(store.Touch(token)) << "activity restarts the idle time";
  now += minutes(29);
  EXPECT_TRUE(store.IsLive(token));
  // The last Touch was at minute 29 and it is now minute 59: exactly 30 idle minutes, as the
  // IsLive at 58 did not restart the count.
  now += minutes(1);
  EXPECT_FALSE(store.IsLive(token)) << "IsLive is no activity";
  EXPECT_FALSE(store.Touch(token));
  now += minutes(1);
  EXPECT_FALSE(store.Touch(token)) << "an expired token stays dead";
}

TEST_F(SessionStoreTest, TwelveHoursEndTheSessionWhateverItsActivity) {
  const std::string token = store.Create();
  // 47 steps of 15 minutes reach 11 h 45 min, never idle long enough to end; the next step makes
  // exactly 12 hours.
  for (int i = 0; i < 12 * 4 - 1; ++i) {
    now += minutes(15);
    ASSERT_TRUE(store.Touch(token)) << i;
  }
  now += minutes(15);
  EXPECT_FALSE(store.Touch(token));
}

TEST_F(SessionStoreTest, TheStoreIsBoundedAndDropsTheLongestIdle) {
  const std::string oldest = store.Create();
  now += minutes(1);
  std::string newest;
  // With the first session this makes 33, one over the limit. The minute's gap makes oldest the
  // one to go.
  for (std::size_t i = 0; i < SessionStore::kMaxSessions; ++i) newest = store.Create();
  EXPECT_EQ(store.Live(), SessionStore::kMaxSessions);
  EXPECT_FALSE(store.Touch(oldest));
  EXPECT_TRUE(store.Touch(newest));
}

TEST_F(SessionStoreTest, ANewPasswordEndsEveryLiveSessionAndSaysSoForThoseAlone) {
  const std::string logged_out = store.Create();
  const std::string idle = store.Create();
  // 31 minutes put idle past its limit, so it is gone before the password changes and must not be
  // reported as ended by it.
  now += minutes(31);
  const std::string first = store.Create();
  const std::string second = store.Create();
  store.End(logged_out);
  store.EndAllForNewPassword();
  const std::string after = store.Create();
  for (const std::string& token : {first, second}) {
    EXPECT_FALSE(store.Touch(token));
    EXPECT_TRUE(store.EndedForNewPassword(token));
  }
  for (const std::string& token : {logged_out, idle, after, std::string()}) {
    EXPECT_FALSE(store.EndedForNewPassword(token)) << "ended otherwise, or never: " << token;
  }
  EXPECT_TRUE(store.Touch(after)) << "a session made with the new password lives";
  // Exactly 12 hours after first was made, which is when its record is dropped.
  now += hours(12);
  EXPECT_FALSE(store.EndedForNewPassword(first)) << "forgotten once it would have ended anyway";
}

}  // namespace
}  // namespace brellix
