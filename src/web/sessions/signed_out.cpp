/*
 * Keeps each user's ended sessions in a list, with a watermark for those that no longer fit. Add
 * drops expired entries, appends the new one and folds the oldest into the watermark when the list
 * is too long; Ended asks the watermark first, then the list. The private helpers take no lock, so
 * their caller must hold mu_.
 */
#include "web/sessions/signed_out.h"

#include <algorithm>

namespace vnx::web::sessions {

namespace {
// How many sign-outs pass between two sweeps of all users, so that users
// who never sign out again do not keep their expired entries.
constexpr std::size_t kSweepEvery = 256;
}  // namespace

// An entry exactly maxAge_ old stays: with a lifetime of 100, one started at 1000 goes at 1101.
void signedOutSessions::dropExpired(userSessions& u, int64_t now) const {
  std::erase_if(u.ended, [&](const session& s) { return s.started + maxAge_ < now; });
  if (u.endedUpTo != INT64_MIN && u.endedUpTo + maxAge_ < now) u.endedUpTo = INT64_MIN;
}

void signedOutSessions::sweep(int64_t now) {
  for (auto it = users_.begin(); it != users_.end();) {
    dropExpired(it->second, now);
    if (it->second.ended.empty() && it->second.endedUpTo == INT64_MIN) {
      it = users_.erase(it);
    } else {
      ++it;
    }
  }
}

void signedOutSessions::Add(const std::string& user, std::string_view id, const base::Time& started,
                            const base::Time& now) {
  const int64_t nowUnix = now.Unix();
  std::lock_guard lock(mu_);
  if (++addsSinceSweep_ >= kSweepEvery) {
    addsSinceSweep_ = 0;
    sweep(nowUnix);
  }
  // Taken after the sweep, which may erase this user's record and would leave an earlier reference
  // dangling.
  userSessions& u = users_[user];
  dropExpired(u, nowUnix);
  u.ended.push_back(session{std::string(id), started.Unix()});
  if (u.ended.size() > kSignedOutPerUser) {
    auto oldest = std::min_element(u.ended.begin(), u.ended.end(),
                                   [](const session& a, const session& b) { return a.started < b.started; });
    // max keeps the watermark from moving back: at 500, folding in a start of 300 leaves it at
    // 500.
    u.endedUpTo = std::max(u.endedUpTo, oldest->started);
    u.ended.erase(oldest);
  }
}

bool signedOutSessions::Ended(const std::string& user, std::string_view id, const base::Time& started) const {
  std::lock_guard lock(mu_);
  auto it = users_.find(user);
  if (it == users_.end()) return false;
  const userSessions& u = it->second;
  if (started.Unix() <= u.endedUpTo) return true;
  return std::any_of(u.ended.begin(), u.ended.end(), [&](const session& s) { return s.id == id; });
}

std::size_t signedOutSessions::Size() const {
  std::lock_guard lock(mu_);
  std::size_t n = 0;
  for (const auto& [name, u] : users_) n += u.ended.size() + (u.endedUpTo != INT64_MIN ? 1 : 0);
  return n;
}

}  // namespace vnx::web::sessions
