#pragma once

// Who is signed in. No session table is kept: the signed-in user's name
// travels in a signed cookie, and every request looks the user up again.
//
// The cookie is named "User-Session" followed by the start-up time, so a
// restart (which also makes a new signing key) signs every user out: the
// cookies of an earlier run carry another name and are not read. A session
// lasts 14 days from sign-in; the server refuses an older one even when the
// browser still sends it.
//
// The routing makes the store once (NewSessionStore) on the main thread
// before the server listens and hands it to the session step and the
// sign-in; it is only read afterwards.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "domain/id/id.h"
#include "domain/user/user.h"
#include "platform/base/result.h"
#include "platform/base/time.h"
#include "platform/http/request.h"
#include "platform/http/response.h"
#include "platform/orm/engine.h"
#include "platform/session/session.h"
#include "web/sessions/open_sessions.h"

namespace vnx::web::sessions {

namespace base = vnx::platform::base;
namespace http = vnx::platform::http;

// Lifetime of a session, in seconds (14 days).
inline constexpr int64_t kSessionMaxAge = 1209600;
// Bytes of the signing key made at every start.
inline constexpr std::size_t kSessionKeyBytes = 64;
// The key of the session value holding the signed-in user's name.
inline constexpr const char* kUserIDKey = "ID";
// The key of the session value that tells one session from every other:
// random, so that a sign-out ends this session and no other, even one of
// the same user started in the same second.
inline constexpr const char* kSessionIDKey = "SID";
// Random bytes of a session's identity.
inline constexpr std::size_t kSessionIDBytes = 16;
// The request header by which a TLS proxy in front of the server tells the
// scheme the client used; "https" makes the session cookie Secure, so that
// the browser never sends it over plain HTTP.
inline constexpr const char* kForwardedProtoHeader = "X-Forwarded-Proto";
// The key of the session value holding the user's credential stamp at
// sign-in: a session whose stamp is no longer the account's was started
// before the password last changed and has ended.
inline constexpr const char* kCredentialStampKey = "CS";

// The user lookup of the session store.
class userDAO {
 public:
  virtual ~userDAO() = default;
  virtual base::Result<std::optional<domain::user::User>> Get(const domain::id::ActorID& name) const = 0;
};

class Store {
 public:
  Store(std::shared_ptr<const platform::session::CookieStore> cookies, std::shared_ptr<const userDAO> users,
        base::Time bootTime);

  // The signed-in user of the request, or none. A cookie of this run that is
  // malformed or falsely signed, a failed lookup, and a signed name without
  // an account are errors. A session that is not open any more (signed out,
  // or the oldest of too many) is none: its cookie may still be sent by a
  // copy the sign-out could not delete. So is
  // a session started before the account's password changed (its credential
  // stamp differs), wherever the change was made: the user record is read
  // anew through the record cache, which notices the writes of other
  // processes too.
  base::Result<std::optional<domain::user::User>> GetCurrent(const http::Request& r) const;
  // Starts a new session for the user: adds its "Set-Cookie" header, marked
  // Secure when the request came through a TLS proxy. Call before the
  // answer's status is written.
  base::Result<void> StartFor(http::ResponseWriter& w, const http::Request& r, const domain::user::User& user) const;
  // Ends the request's session, and it alone: no copy of its cookie is
  // accepted again. Adds the deleting "Set-Cookie" header.
  base::Result<void> EndFor(http::ResponseWriter& w, const http::Request& r) const;
  // Adds the deleting "Set-Cookie" header without reading the request's
  // cookie, for a cookie that cannot be read.
  void DeleteCookie(http::ResponseWriter& w) const;

  // The session cookie's name of this run.
  const std::string& CookieName() const { return cookieName_; }
  const base::Time& BootTime() const { return bootTime_; }

 private:
  std::shared_ptr<const platform::session::CookieStore> store_;
  std::shared_ptr<const userDAO> users_;
  base::Time bootTime_;
  std::string cookieName_;
  // The one piece of the store that changes while serving; it has its own
  // lock.
  std::shared_ptr<openSessions> open_;
};

// "User-Session" and the year, day of the year, hour, minute and second of
// the time in UTC, as decimal numbers without leading zeros.
std::string CookieNameFor(const base::Time& bootTime);

// The cookie store with a fresh random key and the session cookie's options
// (Path=/, HttpOnly, SameSite=Lax, 14 days; Secure is decided by request).
base::Result<std::shared_ptr<const platform::session::CookieStore>> NewCookieStore();

// A store started now: with the given cookie store (none:
// NewCookieStore()) and user lookup (none: the user store on the engine).
// Fails only when no random key can be made.
base::Result<std::shared_ptr<const Store>> NewSessionStore(
    const std::shared_ptr<platform::orm::Engine>& engine,
    std::shared_ptr<const platform::session::CookieStore> cookies = nullptr,
    std::shared_ptr<const userDAO> users = nullptr);

}  // namespace vnx::web::sessions
