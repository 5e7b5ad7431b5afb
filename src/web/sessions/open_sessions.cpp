/*
 * Keeps a map from user to open sessions, guarded by one mutex that the public methods take and
 * the private helpers expect to be held. Expiry happens only during Open; IsOpen and Close match
 * the id without looking at a session's age.
 */
#include "web/sessions/open_sessions.h"

#include <algorithm>

namespace vnx::web::sessions {

namespace {
// How many sign-ins pass between two sweeps of all users, so that users who
// never sign in again do not keep their expired sessions.
constexpr std::size_t kSweepEvery = 256;
}  // namespace

void openSessions::dropExpired(std::vector<session>& sessions, int64_t now) const {
  // The limit itself still counts as alive: with maxAge_ 100, a session started at 1000 stays at
  // 1100 and goes at 1101.
  std::erase_if(sessions, [&](const session& s) { return s.started + maxAge_ < now; });
}

void openSessions::sweep(int64_t now) {
  for (auto it = users_.begin(); it != users_.end();) {
    dropExpired(it->second, now);
    if (it->second.empty()) {
      it = users_.erase(it);
    } else {
      ++it;
    }
  }
}

void openSessions::Open(const std::string& user, std::string_view id, const base::Time& started,
                        const base::Time& when) {
  const int64_t now = when.Unix();
  std::lock_guard lock(mu_);
  if (++opensSinceSweep_ >= kSweepEvery) {
    opensSinceSweep_ = 0;
    sweep(now);
  }
  // Taken only after the sweep, which may erase this user's entry and would leave the reference
  // dangling.
  std::vector<session>& sessions = users_[user];
  dropExpired(sessions, now);
  // Expired sessions are already gone, so a live one is evicted only when 64 remain.
  if (sessions.size() >= kOpenSessionsPerUser) sessions.erase(sessions.begin());
  sessions.push_back(session{std::string(id), started.Unix()});
}

void openSessions::Close(const std::string& user, std::string_view id) {
  std::lock_guard lock(mu_);
  auto it = users_.find(user);
  if (it == users_.end()) return;
  std::erase_if(it->second, [&](const session& s) { return s.id == id; });
  if (it->second.empty()) users_.erase(it);
}

bool openSessions::IsOpen(const std::string& user, std::string_view id) const {
  std::lock_guard lock(mu_);
  auto it = users_.find(user);
  if (it == users_.end()) return false;
  return std::any_of(it->second.begin(), it->second.end(), [&](const session& s) { return s.id == id; });
}

std::size_t openSessions::Size() const {
  std::lock_guard lock(mu_);
  std::size_t n = 0;
  for (const auto& [name, sessions] : users_) n += sessions.size();
  return n;
}

}  // namespace vnx::web::sessions
