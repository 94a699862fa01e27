/*
 * Decides from three tables whether a login try may go ahead: failures per address, the times of
 * all recent failures, and addresses that logged in. The caller asks MayTry first, then reports
 * the outcome with Failed or Succeeded, since MayTry itself counts nothing. Times must not run
 * backwards, because Age drops old failures from the front only.
 */
#include "web/login_throttle.h"

#include <algorithm>

namespace brellix {

void LoginThrottle::Age(TimePoint now) {
  while (!recent_.empty() && now - recent_.front() >= kGlobalWindow) recent_.pop_front();
}

bool LoginThrottle::Flooded(TimePoint now) {
  Age(now);
  const int past = static_cast<int>(recent_.size()) - kGlobalFreeTries;
  if (past < 0) return false;
  // With 20 recent failures `past` is 0 and the delay 1 second; with 23 it is 8, and with 26 the
  // 64 seconds are cut to 60. Limiting the shift to 20 keeps it from overflowing.
  const auto delay = std::min<std::chrono::steady_clock::duration>(
      kMaxFloodDelay, std::chrono::seconds(1) * (1LL << std::min(past, 20)));
  return now - recent_.back() < delay;
}

bool LoginThrottle::Remembered(const std::string& address, TimePoint now) const {
  auto known = remembered_.find(address);
  return known != remembered_.end() && now - known->second < kRemember;
}

bool LoginThrottle::MayTry(const std::string& address, TimePoint now) {
  auto known = remembered_.find(address);
  if (known != remembered_.end() && now - known->second >= kRemember) {
    remembered_.erase(known);
    known = remembered_.end();
  }
  if (known == remembered_.end() && Flooded(now)) return false;
  auto found = records_.find(address);
  if (found == records_.end()) return true;
  if (now - found->second.last_failure >= kForget) {
    records_.erase(found);
    return true;
  }
  return found->second.failures < kFreeTries || now - found->second.last_failure >= kPause;
}

void LoginThrottle::Failed(const std::string& address, TimePoint now) {
  auto found = records_.find(address);
  // Only a new address needs room; a known one updates its record without pushing another out.
  if (found == records_.end() && records_.size() >= kMaxAddresses) {
    records_.erase(
        std::min_element(records_.begin(), records_.end(), [](const auto& a, const auto& b) {
          return a.second.last_failure < b.second.last_failure;
        }));
  }
  Record& record = records_[address];
  ++record.failures;
  record.last_failure = now;
  Age(now);
  recent_.push_back(now);
}

void LoginThrottle::Succeeded(const std::string& address, TimePoint now) {
  records_.erase(address);
  if (!remembered_.count(address) && remembered_.size() >= kMaxRemembered) {
    remembered_.erase(
        std::min_element(remembered_.begin(), remembered_.end(),
                         [](const auto& a, const auto& b) { return a.second < b.second; }));
  }
  remembered_[address] = now;
}

int LoginThrottle::Failures(const std::string& address) const {
  auto found = records_.find(address);
  return found == records_.end() ? 0 : found->second.failures;
}

}  // namespace brellix
