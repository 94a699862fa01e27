// LoginThrottle: how often a client address may try the password.
//
// Each address has its own count of failed logins. While it has fewer than kFreeTries, every try
// is allowed; from then on one try a minute: MayTry is false until kPause has passed since its
// last failure, and such a refused try is not counted and never reaches the password check. A
// success clears the address's count. Counts older than an hour are forgotten; at most
// kMaxAddresses are kept (the one failed longest ago goes first), so a flood of addresses cannot
// grow it. The time is given by the caller.
#pragma once

#include <chrono>
#include <cstddef>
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

  bool MayTry(const std::string& address, TimePoint now);
  void Failed(const std::string& address, TimePoint now);
  void Succeeded(const std::string& address);
  // Failures counted for `address` (0 when none).
  int Failures(const std::string& address) const;

 private:
  struct Record {
    int failures = 0;
    TimePoint last_failure;
  };
  std::map<std::string, Record> records_;
};

}  // namespace brellix
