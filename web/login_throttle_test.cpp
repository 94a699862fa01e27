/*
 * Drives the throttle with a made-up clock that starts at zero and is moved by hand, so the minute
 * and hour limits are tested without waiting. The cases cover one address's own limit, clearing
 * and forgetting, the table's bound, and the delay shared by all addresses.
 */
#include "web/login_throttle.h"

#include <gtest/gtest.h>

namespace brellix {
namespace {

using std::chrono::seconds;

TEST(LoginThrottle, FiveFailuresThenOneTryAMinutePerAddress) {
  LoginThrottle throttle;
  LoginThrottle::TimePoint now{};
  const std::string address = "192.0.2.7";
  for (int i = 0; i < LoginThrottle::kFreeTries; ++i) {
    ASSERT_TRUE(throttle.MayTry(address, now)) << i;
    throttle.Failed(address, now);
    now += seconds(1);
  }
  EXPECT_FALSE(throttle.MayTry(address, now)) << "the sixth try within the minute";
  EXPECT_TRUE(throttle.MayTry("192.0.2.8", now)) << "another address is not held back";
  // The failures fell at seconds 0 to 4, and this moves the clock to 63, 59 seconds after the last
  // one.
  now += seconds(58);
  EXPECT_FALSE(throttle.MayTry(address, now));
  now += seconds(1);
  EXPECT_TRUE(throttle.MayTry(address, now)) << "a minute after the last failure";
  throttle.Failed(address, now);
  EXPECT_FALSE(throttle.MayTry(address, now + seconds(59)));
  EXPECT_EQ(throttle.Failures(address), 6);
}

TEST(LoginThrottle, RefusedTriesAreNotCountedAndSuccessClears) {
  LoginThrottle throttle;
  LoginThrottle::TimePoint now{};
  for (int i = 0; i < LoginThrottle::kFreeTries; ++i) throttle.Failed("a", now);
  for (int i = 0; i < 10; ++i) EXPECT_FALSE(throttle.MayTry("a", now + seconds(i)));
  EXPECT_EQ(throttle.Failures("a"), LoginThrottle::kFreeTries);
  throttle.Succeeded("a", now);
  EXPECT_TRUE(throttle.MayTry("a", now));
  EXPECT_EQ(throttle.Failures("a"), 0);
}

TEST(LoginThrottle, OldFailuresAreForgottenAndTheTableIsBounded) {
  LoginThrottle throttle;
  LoginThrottle::TimePoint now{};
  for (int i = 0; i < LoginThrottle::kFreeTries; ++i) throttle.Failed("a", now);
  // Exactly kForget after the last failure already counts as forgotten, and this call erases the
  // record.
  EXPECT_TRUE(throttle.MayTry("a", now + LoginThrottle::kForget));
  EXPECT_EQ(throttle.Failures("a"), 0);
  // The ten addresses beyond the limit push out addr0 to addr9, whose failures are the oldest.
  for (std::size_t i = 0; i < LoginThrottle::kMaxAddresses + 10; ++i) {
    throttle.Failed("addr" + std::to_string(i), now + seconds(static_cast<int>(i)));
  }
  EXPECT_EQ(throttle.Failures("addr0"), 0) << "the oldest went first";
  EXPECT_EQ(throttle.Failures("addr" + std::to_string(LoginThrottle::kMaxAddresses + 9)), 1);
}

TEST(LoginThrottle, AFloodFromManyAddressesIsHeldBackWithAGrowingDelay) {
  LoginThrottle throttle;
  LoginThrottle::TimePoint now{};
  throttle.Succeeded("127.0.0.1", now);  // the SysOp's own address, from an earlier login
  // Four guesses from each address: no address reaches its own limit.
  int allowed = 0;
  // Rounds at seconds 0 and 1 let 8 tries through each, and the one at second 2 lets 4, which
  // makes 20. At second 3 one more passes after the 1 second delay, and its failure raises the
  // delay to 2 seconds.
  for (int round = 0; round < 4; ++round) {
    for (int i = 2; i <= 9; ++i) {
      const std::string address = "127.0.0." + std::to_string(i);
      if (!throttle.MayTry(address, now)) continue;
      ++allowed;
      throttle.Failed(address, now);
    }
    now += seconds(1);
  }
  EXPECT_EQ(allowed, LoginThrottle::kGlobalFreeTries + 1) << "the budget, then one after a second";
  EXPECT_TRUE(throttle.Flooded(now));
  EXPECT_FALSE(throttle.MayTry("198.51.100.1", now)) << "a fresh address waits too";
  EXPECT_TRUE(throttle.MayTry("127.0.0.1", now)) << "the address that logged in does not";
  // Each failure past the budget doubles the wait.
  now += seconds(2);
  ASSERT_TRUE(throttle.MayTry("198.51.100.1", now));
  // This is the 22nd failure within the minute, so the delay becomes 4 seconds: 3 are too few, 4
  // are enough.
  throttle.Failed("198.51.100.1", now);
  EXPECT_FALSE(throttle.MayTry("198.51.100.2", now + seconds(3)));
  EXPECT_TRUE(throttle.MayTry("198.51.100.2", now + seconds(4)));
  EXPECT_FALSE(throttle.Flooded(now + LoginThrottle::kGlobalWindow))
      << "the minute's failures aged";
}

}  // namespace
}  // namespace brellix
