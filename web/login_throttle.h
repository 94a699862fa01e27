// LoginThrottle: how often a client address may try the password.
//
// Each address has its own count of failed logins. While it has fewer than kFreeTries, every try
// is allowed; from then on one try a minute: MayTry is false until kPause has passed since its
// last failure, and such a refused try is not counted and never reaches the password check. A
// success clears the address's count. Counts older than an hour are forgotten; at most
// kMaxAddresses are kept (the one failed longest ago goes first), so a flood of addresses cannot
// grow it.
//
// Across addresses a flood is held back too: past kGlobalFreeTries failures in total within a
// minute, a try from any address waits for a delay since the last failure that doubles with
// each failure past the budget (from one second up to kMaxFloodDelay); the budget comes back as
// the minute's failures age. An address that logged in within the last kRemember (up to
// kMaxRemembered of them) is exempt from that delay, not from its own count, so the SysOp's usual
// address gets in while others guess. The time is given by the caller.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <string>

namespace brellix {

class LoginThrottle {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  static constexpr int kFreeTries = 5;
  static constexpr auto kPause = std::chrono::minutes(1);
  static constexpr auto kForget = std::chrono::hours(1);
  static constexpr std::size_t kMaxAddresses = 4096;
  static constexpr int kGlobalFreeTries = 20;
  static constexpr auto kGlobalWindow = std::chrono::minutes(1);
  static constexpr auto kMaxFloodDelay = std::chrono::seconds(60);
  static constexpr auto kRemember = std::chrono::hours(24 * 30);
  static constexpr std::size_t kMaxRemembered = 16;

  bool MayTry(const std::string& address, TimePoint now);
  void Failed(const std::string& address, TimePoint now);
  void Succeeded(const std::string& address, TimePoint now);
  // Whether tries from addresses not remembered are held back now by the failures in total.
  bool Flooded(TimePoint now);
  // Whether `address` logged in within kRemember.
  bool Remembered(const std::string& address, TimePoint now) const;
  // Failures counted for `address` (0 when none).
  int Failures(const std::string& address) const;

 private:
  struct Record {
    int failures = 0;
    TimePoint last_failure;
  };
  void Age(TimePoint now);

  std::map<std::string, Record> records_;
  std::deque<TimePoint> recent_;  // every failure within the last kGlobalWindow, oldest first
  std::map<std::string, TimePoint> remembered_;  // address -> its last login
};

}  // namespace brellix
