// SessionStore: the SysOp's logged-in sessions, each a random 256-bit token.
//
// Create makes a session and returns its token: 64 lowercase hex digits from the system's
// random source (libsodium's randombytes). Touch says whether a token names a live session and,
// when it does, counts the moment as activity. A session ends 12 hours after it was made, after
// 30 minutes without a Touch, or at End; an ended token is never live again. At most kMaxSessions
// live at once: making one more ends the one idle longest. The clock is given, so tests can move
// it; the store never looks at the wall clock and compares tokens in constant time.
//
// EndAllForNewPassword ends every live session at once (the password they were made with is no
// longer the password); EndedForNewPassword then says, for as long as such a session could have
// lived, that a token was ended so, to tell its browser why.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace brellix {

class SessionStore {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr auto kLifetime = std::chrono::hours(12);
  static constexpr auto kIdleLimit = std::chrono::minutes(30);
  static constexpr std::size_t kMaxSessions = 32;

  explicit SessionStore(Clock clock);

  std::string Create();
  bool Touch(std::string_view token);
  // Whether `token` names a live session, without counting the moment as activity.
  bool IsLive(std::string_view token);
  void End(std::string_view token);
  std::size_t Live();
  void EndAllForNewPassword();
  bool EndedForNewPassword(std::string_view token);

 private:
  struct Session {
    std::string token;
    std::chrono::steady_clock::time_point made;
    std::chrono::steady_clock::time_point last_seen;
  };
  void Expire(std::chrono::steady_clock::time_point now);

  Clock clock_;
  std::vector<Session> sessions_;
  std::vector<Session> ended_for_password_;  // at most kMaxSessions, as sessions_
};

}  // namespace brellix
