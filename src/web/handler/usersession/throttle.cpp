/*
 * Decides whether a sign-in attempt may go on to its password check, from two tables of counts
 * that share one mutex. Admit looks at both tables, waits while running checks could still change
 * the answer, then marks the attempt as pending in both; Succeeded or Failed later settles it
 * there and wakes the waiters. Each table pairs a list ordered by use with a hash index of
 * iterators into it, so finding, moving and evicting a count take constant time on average. The
 * table methods do no locking and rely on their callers for it.
 */
#include "web/handler/usersession/throttle.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <functional>

#include <fmt/format.h>

namespace vnx::web::handler::usersession {

// A single colon marks an IPv4 port, while several mean a bare IPv6 address, which is kept whole.
// The first eight bytes of a parsed IPv6 address make the key, so "[2001:db8:1:2:3:4:5:6]:443"
// gives "2001:0db8:0001:0002::/64". Text that doesn't parse is its own key.
std::string ClientKey(std::string_view remoteAddress) {
  std::string_view host = remoteAddress;
  if (host.starts_with('[')) {
    host.remove_prefix(1);
    host = host.substr(0, host.find(']'));
  } else if (std::size_t colon = host.rfind(':'); colon != std::string_view::npos && host.find(':') == colon) {
    host = host.substr(0, colon);  // IPv4 with its port
  }
  std::array<unsigned char, 16> v6{};
  const std::string text(host);
  if (host.find(':') != std::string_view::npos && ::inet_pton(AF_INET6, text.c_str(), v6.data()) == 1) {
    return fmt::format("{:02x}{:02x}:{:02x}{:02x}:{:02x}{:02x}:{:02x}{:02x}::/64", v6[0], v6[1], v6[2], v6[3], v6[4],
                       v6[5], v6[6], v6[7]);
  }
  return text;
}

int64_t DelayAfter(int failures, int threshold) {
  if (failures < threshold) return 0;
  int64_t delay = kFirstDelaySeconds;
  // Stopping at the bound keeps a huge failure count from overflowing the delay. With threshold 5,
  // 14 failures give 512 seconds; 15 give 1024, which is cut to 900 below.
  for (int i = threshold; i < failures && delay < kMaxDelaySeconds; ++i) delay *= 2;
  return std::min(delay, kMaxDelaySeconds);
}

namespace {
constexpr int64_t kMsPerSecond = 1000;

int64_t unixMs(const base::Time& t) { return t.UnixNano() / 1000000; }
}  // namespace

void signinThrottle::table::drop(std::unordered_map<std::string, std::list<entry>::iterator>::iterator it) {
  // The list entry goes first, because its iterator is read from the index entry erased next.
  order_.erase(it->second);
  index_.erase(it);
}

void signinThrottle::table::dropStale(int64_t now) {
  // The least recently used count is at the back, so the scan stops at the first one still fresh.
  // The index entry is erased before the list node that holds its key.
  while (!order_.empty() && order_.back().second.lastUse + kForgetAfterSeconds * kMsPerSecond < now) {
    index_.erase(order_.back().first);
    order_.pop_back();
  }
}

int64_t signinThrottle::table::Wait(const std::string& key, int64_t now) {
  dropStale(now);
  auto it = index_.find(key);
  if (it == index_.end()) return 0;
  const count& c = it->second->second;
  // With threshold 5, 6 failures and the last at 10000 ms, the next attempt is due at 12000, so at
  // 11500 this returns 500. Asking doesn't refresh lastUse.
  const int64_t due = c.lastFailure + DelayAfter(c.failures, threshold_) * kMsPerSecond;
  return std::max<int64_t>(0, due - now);
}

bool signinThrottle::table::Undecided(const std::string& key) const {
  auto it = index_.find(key);
  if (it == index_.end()) return false;
  const count& c = it->second->second;
  // Without a pending attempt nobody would wake a waiter, so failures alone never make it wait.
  // With threshold 5, 4 failures and 1 pending attempt hold back the next.
  return c.pending > 0 && c.failures + c.pending >= threshold_;
}

void signinThrottle::table::Begin(const std::string& key, int64_t now) {
  auto it = index_.find(key);
  if (it == index_.end()) {
    if (index_.size() >= kMaxEntries) {
      index_.erase(order_.back().first);
      order_.pop_back();
    }
    order_.emplace_front(key, count{});
    it = index_.emplace(key, order_.begin()).first;
  } else {
    // Splicing moves the node without invalidating the iterator kept in the index.
    order_.splice(order_.begin(), order_, it->second);
  }
  count& c = it->second->second;
  ++c.pending;
  c.lastUse = std::max(c.lastUse, now);
}

void signinThrottle::table::Fail(const std::string& key, int64_t now) {
  auto it = index_.find(key);
  if (it == index_.end()) {
    // Pushed out by newer counts while its check ran: the failure still
    // counts.
    Begin(key, now);
    it = index_.find(key);
  } else {
    order_.splice(order_.begin(), order_, it->second);
  }
  count& c = it->second->second;
  // A count can be evicted and created anew while a check runs, so an outcome may meet a count
  // that never included it; the clamp keeps pending from going negative.
  c.pending = std::max(0, c.pending - 1);
  ++c.failures;
  c.lastFailure = std::max(c.lastFailure, now);
  c.lastUse = std::max(c.lastUse, now);
}

void signinThrottle::table::Succeed(const std::string& key, bool forget) {
  auto it = index_.find(key);
  if (it == index_.end()) return;
  count& c = it->second->second;
  c.pending = std::max(0, c.pending - 1);
  if (forget) c.failures = 0;
  // A count with nothing left to remember is removed at once instead of waiting to go stale.
  if (c.failures == 0 && c.pending == 0) drop(it);
}

int signinThrottle::table::Pending() const {
  int n = 0;
  for (const auto& [key, c] : order_) n += c.pending;
  return n;
}

std::string signinThrottle::accountKey(std::string_view client, std::string_view account) {
  // The account is whatever the client typed when it reaches none, of any
  // length: a hash keeps the entry small. Two accounts of one hash share a
  // count only for that one client.
  return fmt::format("{}\n{:016x}", client, std::hash<std::string_view>{}(account));
}

signinThrottle::Decision signinThrottle::Admit(std::string_view client, std::string_view account,
                                               const base::Time& now) {
  const int64_t t = unixMs(now);
  const std::string address(client);
  const std::string key = accountKey(client, account);
  std::unique_lock lock(mu_);
  for (;;) {
    const int64_t waitMs = std::max(accounts_.Wait(key, t), addresses_.Wait(address, t));
    // Rounded up, so 1100 ms becomes 2 seconds and the client isn't told to return too early. A
    // refusal leaves the failures and pending attempts as they were.
    if (waitMs > 0) return Decision{false, (waitMs + kMsPerSecond - 1) / kMsPerSecond};
    if (!accounts_.Undecided(key) && !addresses_.Undecided(address)) break;
    // The attempts being checked may all fail and reach the threshold, or
    // succeed and leave the way open: only they can tell, within the time
    // of one password check.
    ++waiting_;
    // Waiting releases the mutex, which the deciding thread needs. The loop then tests everything
    // again, still against the arrival time t, since another woken thread may have been admitted
    // first.
    decided_.wait(lock);
    --waiting_;
  }
  // Done under the same lock as the tests above, so two threads can't both take the last free
  // place.
  accounts_.Begin(key, t);
  addresses_.Begin(address, t);
  return Decision{true, 0};
}

void signinThrottle::Succeeded(std::string_view client, std::string_view account) {
  const std::string address(client);
  const std::string key = accountKey(client, account);
  {
    std::lock_guard lock(mu_);
    accounts_.Succeed(key, true);
    addresses_.Succeed(address, false);
  }
  // All waiters share one condition variable whatever their keys, so waking a single one could
  // pick a thread this outcome doesn't concern.
  decided_.notify_all();
}

void signinThrottle::Failed(std::string_view client, std::string_view account, const base::Time& now) {
  const int64_t t = unixMs(now);
  const std::string address(client);
  const std::string key = accountKey(client, account);
  {
    std::lock_guard lock(mu_);
    accounts_.Fail(key, t);
    addresses_.Fail(address, t);
  }
  decided_.notify_all();
}

std::size_t signinThrottle::Entries() const {
  std::lock_guard lock(mu_);
  return accounts_.Size() + addresses_.Size();
}

int signinThrottle::Pending() const {
  std::lock_guard lock(mu_);
  // An admission is pending in both tables, so one table gives the number; adding them would count
  // it twice.
  return accounts_.Pending();
}

int signinThrottle::Waiting() const {
  std::lock_guard lock(mu_);
  return waiting_;
}

}  // namespace vnx::web::handler::usersession
