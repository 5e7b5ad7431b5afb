#pragma once

// The brake on guessing passwords. Every failed sign-in is counted twice:
// for the account together with the client's address, and for the address
// over all accounts. The account is the one the typed identifier reaches,
// so its name and its e-mail address share one count (an identifier that
// reaches no account counts as typed). Once a count reaches its threshold,
// the next attempt of that kind waits a delay that doubles with every
// further failure, up to kMaxDelay; an attempt made before its time is
// refused without looking at the password at all, so waiting is the only
// way on. The counts of an account never reach beyond the address that
// failed, so a stranger's failures cannot keep the account's owner out:
// they sign in from their own address as usual.
//
// Attempts whose password is being checked are counted apart, as pending.
// While the failures and the pending attempts together reach a threshold,
// a further attempt waits (on the request's thread, for no longer than the
// checks ahead of it take) until they are decided, and is then admitted or
// refused by the failures alone: parallel guesses cannot pass together,
// and a correct sign-in is never refused because of attempts that may
// still succeed. The delay runs from the moment a failure is known, once
// the password's check has ended: however long a check takes, the next
// attempt waits the whole delay.
//
// Kept in memory only (a restart forgets them) and bounded: a count that
// saw nothing for kForgetAfter is dropped, and each of the two tables
// holds at most kMaxEntries counts, the least recently used giving way.
//
// Shared by all request threads; one owner (the sign-in handler), one lock.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/base/time.h"

namespace vnx::web::handler::usersession {

namespace base = vnx::platform::base;

// Failures of one account from one address before the attempts slow down.
inline constexpr int kAccountFailures = 5;
// Failures from one address over all accounts before its attempts slow
// down: a few accounts' worth, so that several people behind one address
// who mistype now and then do not slow one another down at once.
inline constexpr int kAddressFailures = 20;
// The first delay, doubled with every further failure, and its bound.
inline constexpr int64_t kFirstDelaySeconds = 1;
inline constexpr int64_t kMaxDelaySeconds = 15 * 60;
// How long a count lives after its last use.
inline constexpr int64_t kForgetAfterSeconds = 60 * 60;
// The most counts each table holds.
inline constexpr std::size_t kMaxEntries = 10000;

// The part of a peer address ("203.0.113.9:51234", "[2001:db8::1]:443")
// that names the client: the IPv4 address, or the /64 network of an IPv6
// address, since one machine commonly has a whole /64 to pick from.
std::string ClientKey(std::string_view remoteAddress);

// The delay after `failures` failures with the threshold `threshold`, in
// seconds (0: none yet).
int64_t DelayAfter(int failures, int threshold);

class signinThrottle {
 public:
  struct Decision {
    bool admitted = false;
    int64_t retryAfterSeconds = 0;  // when refused: the seconds to wait, at least 1
  };

  // Whether an attempt for the account from the client may check its
  // password now; waits while attempts being checked decide it. An
  // admitted attempt is pending until Succeeded or Failed, one of which
  // must follow.
  Decision Admit(std::string_view client, std::string_view account, const base::Time& now);
  // The admitted attempt's password matched: the account's failures from
  // this client are forgotten (the address keeps its own).
  void Succeeded(std::string_view client, std::string_view account);
  // The admitted attempt failed: it counts, and its delay runs from `now`.
  void Failed(std::string_view client, std::string_view account, const base::Time& now);

  // The counts held (for tests).
  std::size_t Entries() const;
  // The attempts admitted and not yet decided, and those waiting for them
  // (for tests).
  int Pending() const;
  int Waiting() const;

 private:
  struct count {
    int failures = 0;
    int pending = 0;
    int64_t lastFailure = 0;  // Unix milliseconds
    int64_t lastUse = 0;      // Unix milliseconds
  };
  // Counts in the order of their last use, the most recent first.
  class table {
   public:
    explicit table(int threshold) : threshold_(threshold) {}
    // The milliseconds until the key's failures let its next attempt run
    // (0: now); times are Unix milliseconds.
    int64_t Wait(const std::string& key, int64_t now);
    // Whether the key's pending attempts may still bring its failures to
    // the point where the next attempt would wait.
    bool Undecided(const std::string& key) const;
    void Begin(const std::string& key, int64_t now);
    void Fail(const std::string& key, int64_t now);
    // A pending attempt succeeded; `forget` drops the key's failures.
    void Succeed(const std::string& key, bool forget);
    std::size_t Size() const { return index_.size(); }
    int Pending() const;

   private:
    using entry = std::pair<std::string, count>;
    void dropStale(int64_t now);
    void drop(std::unordered_map<std::string, std::list<entry>::iterator>::iterator it);

    int threshold_;
    std::list<entry> order_;
    std::unordered_map<std::string, std::list<entry>::iterator> index_;
  };

  static std::string accountKey(std::string_view client, std::string_view account);

  mutable std::mutex mu_;
  // Notified whenever a pending attempt is decided.
  std::condition_variable decided_;
  int waiting_ = 0;
  table accounts_{kAccountFailures};
  table addresses_{kAddressFailures};
};

}  // namespace vnx::web::handler::usersession
