/*
 * Keeps one record per address. Callers ask MayTry before checking a password, then report Failed
 * or Succeeded; only MayTry drops a record for its age.
 */
#include "web/login_throttle.h"

#include <algorithm>

namespace brellix {

bool LoginThrottle::MayTry(const std::string& address, TimePoint now) {
  auto found = records_.find(address);
  if (found == records_.end()) return true;
  if (now - found->second.last_failure >= kForget) {
    records_.erase(found);
    return true;
  }
  // With five failures on record, the next try has to wait until kPause after the latest one.
  return found->second.failures < kFreeTries || now - found->second.last_failure >= kPause;
}

void LoginThrottle::Failed(const std::string& address, TimePoint now) {
  auto found = records_.find(address);
  // Only a new address needs room, and it is made before the insertion below, so the table stays
  // within kMaxAddresses.
  if (found == records_.end() && records_.size() >= kMaxAddresses) {
    records_.erase(
        std::min_element(records_.begin(), records_.end(), [](const auto& a, const auto& b) {
          return a.second.last_failure < b.second.last_failure;
        }));
  }
  Record& record = records_[address];
  ++record.failures;
  record.last_failure = now;
}

void LoginThrottle::Succeeded(const std::string& address) { records_.erase(address); }

int LoginThrottle::Failures(const std::string& address) const {
  auto found = records_.find(address);
  return found == records_.end() ? 0 : found->second.failures;
}

}  // namespace brellix
