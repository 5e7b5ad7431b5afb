#pragma once

// Sign-in and sign-out: the handlers of POST "/signin" and POST "/signout".
// Both answer with a status, headers and a short text or dialog fragment,
// never with a page. The session middleware has already run for them and has
// answered a bad cookie itself. Who may sign in or out is asked of the
// session store itself, and each answers the wrong state with its own text
// (400), not with the 403 of a refused visitor.

#include <memory>
#include <optional>
#include <string>

#include "domain/user/user.h"
#include "platform/base/result.h"
#include "platform/http/request.h"
#include "platform/http/response.h"
#include "web/handler/route.h"
#include "web/handler/usersession/throttle.h"

namespace vnx::web::handler::usersession {

namespace base = vnx::platform::base;
namespace http = vnx::platform::http;

// What the handlers need of the session store.
class Handler {
 public:
  virtual ~Handler() = default;
  virtual base::Result<std::optional<domain::user::User>> GetCurrent(const http::Request& r) const = 0;
  virtual base::Result<void> StartFor(http::ResponseWriter& w, const http::Request& r,
                                      const domain::user::User& user) const = 0;
  virtual base::Result<void> EndFor(http::ResponseWriter& w, const http::Request& r) const = 0;
};

// The credential check of the user store: the user whose name, or else whose
// e-mail address, is the identifier, when the password matches; none for an
// unknown identifier or a wrong password; an error only when the comparison
// itself fails.
class Auth {
 public:
  virtual ~Auth() = default;
  virtual base::Result<std::optional<domain::user::User>> Validate(const std::string& identifier,
                                                                   const std::string& password) const = 0;
  // The account whose password Validate checks for the identifier, or none.
  virtual base::Result<std::optional<domain::user::User>> SignInAccount(const std::string& identifier) const = 0;
};

// Form keys of the sign-in, read from the form body only.
inline constexpr const char* kIdentifierKey = "inputIdentifier";
inline constexpr const char* kPasswordKey = "inputPassword";
// The header of a successful sign-in naming the user (URL-encoded).
inline constexpr const char* kDashboardHeader = "dashboard";

// POST "/signin": checks, in this order, that the session store can tell
// and that nobody is signed in yet (500, 400), the throttle, then the
// credentials, and starts a session. Success: 200, an empty body, the
// session cookie and the header "dashboard". After too many failures of the
// account the identifier reaches, or of the client's address (see
// signinThrottle), an attempt is answered 429 with "Retry-After" before its
// password is looked at.
class signin {
 public:
  signin(std::shared_ptr<const Handler> session, std::shared_ptr<const Auth> auth)
      : session_(std::move(session)), auth_(std::move(auth)), throttle_(std::make_shared<signinThrottle>()) {}
  Outcome operator()(const Entities& e, http::ResponseWriter& w, http::Request& r) const;

 private:
  // Nobody may be signed in yet.
  base::Result<void> signinPossible(const http::Request& r) const;
  // The identifier as typed where it reaches an account (so that names
  // stored before in another encoding still sign in), else in the form
  // names are stored in (NFC, space-like characters as spaces).
  std::string accountIdentifier(const std::string& typed) const;
  // The key the throttle counts the identifier's attempts under.
  std::string countedAccount(const std::string& identifier) const;
  // Checks the credentials and starts the session.
  base::Result<domain::user::User> signinUser(http::ResponseWriter& w, const http::Request& r,
                                              const std::string& identifier, const std::string& password) const;

  std::shared_ptr<const Handler> session_;
  std::shared_ptr<const Auth> auth_;
  // The failures of this server's sign-ins; shared by the copies of the
  // handler that the router keeps.
  std::shared_ptr<signinThrottle> throttle_;
};

// POST "/signout": checks that the session store can tell and that
// someone is signed in (500, 400 dialogs), then ends the session. Success:
// 200, an empty body and the deleting cookie.
class signout {
 public:
  explicit signout(std::shared_ptr<const Handler> session) : session_(std::move(session)) {}
  Outcome operator()(const Entities& e, http::ResponseWriter& w, http::Request& r) const;

 private:
  // Someone must be signed in; gives that user.
  base::Result<domain::user::User> signoutPossible(const http::Request& r) const;

  std::shared_ptr<const Handler> session_;
};

}  // namespace vnx::web::handler::usersession
