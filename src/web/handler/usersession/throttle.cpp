#include "web/handler/usersession/throttle.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <functional>

#include <fmt/format.h>

namespace vnx::web::handler::usersession {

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
  for (int i = threshold; i < failures && delay < kMaxDelaySeconds; ++i) delay *= 2;
  return std::min(delay, kMaxDelaySeconds);
}

namespace {
constexpr int64_t kMsPerSecond = 1000;
}  // namespace

void signinThrottle::table::dropStale(int64_t now) {
  while (!order_.empty() && order_.back().second.lastFailure + kForgetAfterSeconds * kMsPerSecond < now) {
    index_.erase(order_.back().first);
    order_.pop_back();
  }
}

int64_t signinThrottle::table::Wait(const std::string& key, int64_t now) {
  dropStale(now);
  auto it = index_.find(key);
  if (it == index_.end()) return 0;
  const count& c = it->second->second;
  const int64_t due = c.lastFailure + DelayAfter(c.failures, threshold_) * kMsPerSecond;
  return std::max<int64_t>(0, due - now);
}

void signinThrottle::table::Fail(const std::string& key, int64_t now) {
  auto it = index_.find(key);
  if (it == index_.end()) {
    if (index_.size() >= kMaxEntries) {
      index_.erase(order_.back().first);
      order_.pop_back();
    }
    order_.emplace_front(key, count{});
    it = index_.emplace(key, order_.begin()).first;
  } else {
    order_.splice(order_.begin(), order_, it->second);
  }
  count& c = it->second->second;
  ++c.failures;
  c.lastFailure = std::max(c.lastFailure, now);
}

void signinThrottle::table::TakeBack(const std::string& key) {
  auto it = index_.find(key);
  if (it == index_.end()) return;
  if (--it->second->second.failures > 0) return;
  order_.erase(it->second);
  index_.erase(it);
}

void signinThrottle::table::Forget(const std::string& key) {
  auto it = index_.find(key);
  if (it == index_.end()) return;
  order_.erase(it->second);
  index_.erase(it);
}

std::string signinThrottle::accountKey(std::string_view client, std::string_view identifier) {
  // The identifier is whatever the client typed, of any length: a hash
  // keeps the entry small. Two identifiers of one hash share a count only
  // for that one client.
  return fmt::format("{}\n{:016x}", client, std::hash<std::string_view>{}(identifier));
}

void signinThrottle::table::FailedAt(const std::string& key, int64_t now) {
  if (auto it = index_.find(key); it != index_.end()) {
    count& c = it->second->second;
    c.lastFailure = std::max(c.lastFailure, now);
  }
}

signinThrottle::Decision signinThrottle::Admit(std::string_view client, std::string_view identifier,
                                               const base::Time& now) {
  const int64_t t = now.UnixNano() / 1000000;
  const std::string address(client);
  const std::string account = accountKey(client, identifier);
  std::lock_guard lock(mu_);
  const int64_t waitMs = std::max(accounts_.Wait(account, t), addresses_.Wait(address, t));
  if (waitMs > 0) return Decision{false, (waitMs + kMsPerSecond - 1) / kMsPerSecond};
  accounts_.Fail(account, t);
  addresses_.Fail(address, t);
  return Decision{true, 0};
}

void signinThrottle::Succeeded(std::string_view client, std::string_view identifier) {
  const std::string address(client);
  const std::string account = accountKey(client, identifier);
  std::lock_guard lock(mu_);
  accounts_.Forget(account);
  addresses_.TakeBack(address);
}

void signinThrottle::Failed(std::string_view client, std::string_view identifier, const base::Time& now) {
  const int64_t t = now.UnixNano() / 1000000;
  const std::string address(client);
  const std::string account = accountKey(client, identifier);
  std::lock_guard lock(mu_);
  accounts_.FailedAt(account, t);
  addresses_.FailedAt(address, t);
}

std::size_t signinThrottle::Entries() const {
  std::lock_guard lock(mu_);
  return accounts_.Size() + addresses_.Size();
}

}  // namespace vnx::web::handler::usersession
