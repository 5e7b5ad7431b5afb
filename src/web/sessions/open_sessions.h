#pragma once

// The sessions of this run that are still open. A signed cookie stays valid
// for its 14 days wherever a copy of it lives, so deleting it in the
// browser does not end it: the server has to know which sessions it still
// accepts. It accepts those it started and that have not ended, so a
// sign-out ends exactly its own session, whatever else the user does. The
// record is kept in memory only, since a restart already invalidates every
// cookie of the run.
//
// Bounds: a session older than the session lifetime is dropped (the cookie
// store refuses it then anyway), and one account holds at most
// kOpenSessionsPerUser sessions: a sign-in beyond them ends the account's
// oldest session. Only sign-ins add entries, and a sign-in needs the
// account's password, so the record holds at most that many per account,
// whatever a client does.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/base/time.h"

namespace vnx::web::sessions {

namespace base = vnx::platform::base;

// Sessions one account may have open at once: far more browsers and
// devices than one person keeps signed in for two weeks.
inline constexpr std::size_t kOpenSessionsPerUser = 64;

class openSessions {
 public:
  // Sessions older than maxAgeSeconds are not kept.
  explicit openSessions(int64_t maxAgeSeconds) : maxAge_(maxAgeSeconds) {}

  // Records the user's new session `id`, started at `started`.
  void Open(const std::string& user, std::string_view id, const base::Time& started, const base::Time& now);
  // Ends that session of the user; nothing when it is not open.
  void Close(const std::string& user, std::string_view id);
  // Whether that session of the user is open.
  bool IsOpen(const std::string& user, std::string_view id) const;

  // The sessions held (for tests).
  std::size_t Size() const;

 private:
  struct session {
    std::string id;
    int64_t started;  // Unix seconds
  };

  void dropExpired(std::vector<session>& sessions, int64_t now) const;
  void sweep(int64_t now);

  int64_t maxAge_;
  mutable std::mutex mu_;
  // Each user's sessions in the order they were opened, the oldest first.
  std::unordered_map<std::string, std::vector<session>> users_;
  std::size_t opensSinceSweep_ = 0;
};

}  // namespace vnx::web::sessions
