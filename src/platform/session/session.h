#pragma once

// Cookie sessions: a small map of text values kept in a cookie, signed (not
// encrypted) with HMAC-SHA256 under a secret key. The holder can read the
// values but cannot change them, nor move them to a cookie of another name,
// without the signature failing. Every signature also covers the time the
// session started; a session older than the store's maximum age is not
// accepted any more, whatever the browser keeps.
//
//   auto cookies = session::CookieStore::NewRandom(64, options);   // at start-up
//   auto s = cookies->Get(request, "User-Session...");            // Result<Session>
//   s->Set("ID", "alice");
//   cookies->Save(writer, *s);                                     // Set-Cookie
//
// Cookie value: base64url(payload) "." base64url(mac), no padding, where
// payload is the start time in Unix seconds, "|", and the values as a query
// string; mac = HMAC-SHA256(key, cookie name "|" payload). Signatures are
// compared in constant time.
//
// A store is immutable once made and may be used by any number of threads.
// Each thread signs with a keyed context of its own, made once from the
// store's key and copied for each signature, and remembers the last few
// hundred cookies that it verified with that store (never one that failed):
// a cookie remembered is answered without its signature being checked
// again, but its age is, on every request.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/base/result.h"
#include "platform/base/time.h"
#include "platform/http/request.h"
#include "platform/http/response.h"

namespace vnx::platform::session {

// Attributes of the session cookie.
struct Options {
  std::string path = "/";
  std::string domain{};
  // Seconds the browser keeps the cookie: 0 a browser-session cookie,
  // negative deletes it.
  int64_t maxAge = 0;
  bool secure = false;
  bool httpOnly = true;
  http::SameSite sameSite = http::SameSite::kLax;
};

class Session {
 public:
  Session(std::string name, Options options) : name_(std::move(name)), options_(std::move(options)) {}

  const std::string& Name() const { return name_; }
  // True until the session has been read from a valid cookie or saved.
  bool IsNew() const { return isNew_; }
  // When the session was first saved (zero for a new one).
  const base::Time& Started() const { return started_; }

  // The value of the key, or nullptr.
  const std::string* Get(std::string_view key) const;
  void Set(std::string key, std::string value) { values_[std::move(key)] = std::move(value); }
  void Erase(const std::string& key) { values_.erase(key); }
  const std::map<std::string, std::string, std::less<>>& Values() const { return values_; }

  Options& CookieOptions() { return options_; }
  const Options& CookieOptions() const { return options_; }

 private:
  friend class CookieStore;
  std::string name_;
  Options options_;
  std::map<std::string, std::string, std::less<>> values_;
  base::Time started_{};
  bool isNew_ = true;
};

class CookieStore {
 public:
  // Signs with the given key (at least 32 bytes). `defaults` are the options
  // of every session the store hands out; sessions that started more than
  // `maxAgeSeconds` ago (when positive) are refused.
  CookieStore(std::string key, Options defaults, int64_t maxAgeSeconds);
  // A store with `keyBytes` fresh bytes of the system's cryptographic random
  // source as its key.
  static base::Result<std::shared_ptr<const CookieStore>> NewRandom(std::size_t keyBytes, Options defaults,
                                                                    int64_t maxAgeSeconds);
  ~CookieStore();
  CookieStore(const CookieStore&) = delete;
  CookieStore& operator=(const CookieStore&) = delete;

  // The session in the request's cookie of that name. No such cookie, or a
  // validly signed session that has outlived the maximum age: a new, empty
  // session. A cookie that is malformed or whose signature fails: an error.
  base::Result<Session> Get(const http::Request& request, std::string_view name) const;
  // A new, empty session of that name with the store's options.
  Session New(std::string_view name) const { return Session(std::string(name), defaults_); }

  // Adds the session's "Set-Cookie" header. With a negative maximum age the
  // cookie deletes the browser's copy (empty value, Max-Age=0, an expiry in
  // the past); otherwise it carries the signed values and, with a positive
  // maximum age, the matching expiry time. A new session starts now.
  base::Result<void> Save(http::ResponseWriter& w, Session& session) const;

  // The codec itself (exposed for tests).
  std::string Encode(std::string_view name, const Session& session, const base::Time& started) const;
  base::Result<Session> Decode(std::string_view name, std::string_view value, const base::Time& now) const;
  // Decode through this thread's memory of the cookies it verified with
  // this store (what Get does): a cookie remembered is not verified again,
  // but its age is checked against `now`.
  base::Result<Session> Verify(std::string_view name, std::string_view value, const base::Time& now) const;

  int64_t MaxAge() const { return maxAge_; }

 private:
  std::string mac(std::string_view name, std::string_view payload) const;

  // Tells this store apart from every other store of the process, those
  // made later at the same address too: what a thread keeps for a store
  // is found by it.
  uint64_t serial_;
  std::string key_;
  Options defaults_;
  int64_t maxAge_;
};

// The longest cookie value Get will look at; browsers keep no more anyway.
inline constexpr std::size_t kMaxCookieValueBytes = 4096;

// The most cookies a thread remembers as verified by one store; beyond it,
// it starts afresh.
inline constexpr std::size_t kVerifiedCookiesPerThread = 256;

}  // namespace vnx::platform::session
