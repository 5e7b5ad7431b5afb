#pragma once

// The sessions that ended by sign-out in this run. A signed cookie stays
// valid for its 14 days wherever a copy of it lives, so deleting it in the
// browser does not end it: the server itself has to refuse it afterwards.
// The record is kept in memory only, since a restart already invalidates
// every cookie of the run.
//
// Bounds: an entry is dropped once its session is older than the session
// lifetime (the cookie store refuses it then anyway), and one user holds at
// most kSignedOutPerUser entries. When a user who signs in and out in a
// loop passes that number, the oldest entry gives way to a watermark: every
// session of that user started up to that entry's start is refused, which
// can sign out another of the user's browsers but never lets an ended
// session back in. Only sign-outs add entries, and a sign-out needs a valid
// session of an existing account, so the record holds at most
// kSignedOutPerUser entries per account, whatever a client does.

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

inline constexpr std::size_t kSignedOutPerUser = 16;

class signedOutSessions {
 public:
  // Sessions older than maxAgeSeconds are not kept.
  explicit signedOutSessions(int64_t maxAgeSeconds) : maxAge_(maxAgeSeconds) {}

  // Records the end of the user's session `id`, started at `started`.
  void Add(const std::string& user, std::string_view id, const base::Time& started, const base::Time& now);
  // Whether that session of the user has ended.
  bool Ended(const std::string& user, std::string_view id, const base::Time& started) const;

  // The entries held (for tests and the operator's curiosity).
  std::size_t Size() const;

 private:
  struct session {
    std::string id;
    int64_t started;  // Unix seconds
  };
  struct userSessions {
    std::vector<session> ended;
    int64_t endedUpTo = INT64_MIN;  // every session started up to here has ended
  };

  void dropExpired(userSessions& u, int64_t now) const;
  void sweep(int64_t now);

  int64_t maxAge_;
  mutable std::mutex mu_;
  std::unordered_map<std::string, userSessions> users_;
  std::size_t addsSinceSweep_ = 0;
};

}  // namespace vnx::web::sessions
