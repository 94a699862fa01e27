/*
 * Keeps the live sessions in one small vector and, apart from it, those ended by a password
 * change. Nothing runs on a timer: sessions are dropped by Expire when a method next asks, which
 * is why the methods that count or look up live tokens call it first.
 */
#include "web/session_store.h"

#include <sodium.h>

#include <algorithm>
#include <array>

namespace brellix {

SessionStore::SessionStore(Clock clock) : clock_(std::move(clock)) {}

void SessionStore::Expire(std::chrono::steady_clock::time_point now) {
  std::erase_if(sessions_, [now](const Session& session) {
    // Both limits are inclusive: a session idle for exactly 30 minutes is over.
    return now - session.made >= kLifetime || now - session.last_seen >= kIdleLimit;
  });
}

std::string SessionStore::Create() {
  const auto now = clock_();
  // Runs before the count, so that a dead session never costs a live one its place.
  Expire(now);
  if (sessions_.size() >= kMaxSessions) {
    sessions_.erase(std::min_element(
        sessions_.begin(), sessions_.end(),
        [](const Session& a, const Session& b) { return a.last_seen < b.last_seen; }));
  }
  std::array<unsigned char, 32> random{};
  randombytes_buf(random.data(), random.size());
  // Two digits for each of 32 bytes, and the NUL that sodium_bin2hex adds; only the 64 digits go
  // into the token.
  std::array<char, 65> hex{};
  sodium_bin2hex(hex.data(), hex.size(), random.data(), random.size());
  sessions_.push_back({std::string(hex.data(), 64), now, now});
  return sessions_.back().token;
}

namespace {
bool SameToken(std::string_view a, std::string_view b) {
  // sodium_memcmp needs equal lengths, so they are compared first.
  return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}
}  // namespace

bool SessionStore::Touch(std::string_view token) {
  const auto now = clock_();
  Expire(now);
  for (Session& session : sessions_) {
    if (SameToken(session.token, token)) {
      session.last_seen = now;
      return true;
    }
  }
  return false;
}

bool SessionStore::IsLive(std::string_view token) {
  Expire(clock_());
  return std::any_of(sessions_.begin(), sessions_.end(),
                     [token](const Session& session) { return SameToken(session.token, token); });
}

void SessionStore::End(std::string_view token) {
  std::erase_if(sessions_,
                [token](const Session& session) { return SameToken(session.token, token); });
}

void SessionStore::EndAllForNewPassword() {
  // Sessions that had already run out must not be remembered as ended by the password.
  Expire(clock_());
  ended_for_password_ = std::move(sessions_);
  // A moved-from vector has unspecified contents; clear makes it surely empty.
  sessions_.clear();
}

bool SessionStore::EndedForNewPassword(std::string_view token) {
  const auto now = clock_();
  // Idle time does not count here, only the age since Create.
  std::erase_if(ended_for_password_,
                [now](const Session& session) { return now - session.made >= kLifetime; });
  return std::any_of(ended_for_password_.begin(), ended_for_password_.end(),
                     [token](const Session& session) { return SameToken(session.token, token); });
}

std::size_t SessionStore::Live() {
  Expire(clock_());
  return sessions_.size();
}

}  // namespace brellix
