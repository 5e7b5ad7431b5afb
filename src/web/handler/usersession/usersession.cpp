/*
 * Runs the two form posts that open and close a user's session, and turns each step that fails
 * into an error answer. A sign-in passes four gates in turn: no current session, admission by the
 * throttle, the credential check and the session start. The first gate that refuses ends the
 * request. What the throttle admits is reported back to it through a guard object, whose
 * destructor runs on each way out. Sign-out needs only a current user before it ends the session.
 */
#include "web/handler/usersession/usersession.h"

#include <fmt/format.h>

#include "platform/base/strconv.h"
#include "platform/base/unicode.h"
#include "web/errors/errors.h"
#include "web/httputil/httputil.h"

namespace vnx::web::handler::usersession {

using domain::user::User;

namespace {

constexpr std::string_view kSessionCheckFailed =
    "We were unable to check the current session status. The cookie monster probably stole your cookies :o";
constexpr std::string_view kAlreadySignedIn =
    "We don't know how you got here, but your tried to sign in while you are already signed in. If you want to "
    "sign in with a different account please sign out first ;)";
constexpr std::string_view kCredentialCheckFailed =
    "We were unable to check your credentials. We don't know how this happened and are terribly sorry :|";
constexpr std::string_view kWrongCredentials =
    "The given user doesn't exist or the given password doesn't match the username.";
constexpr std::string_view kSessionStartFailed =
    "We were unable to start your session. This is our fault. We don't know how this happened and are terribly "
    "sorry :|";

// The braces are filled by fmt::format with the result of waitText, so a literal brace added to
// this text would have to be doubled.
constexpr std::string_view kTooManyFailures =
    "There were too many failed sign-ins for this account or from your address. Please wait {} before you try "
    "again.";

constexpr std::string_view kSignOutFailed = "Sign out failed.";
// Carries markup, unlike the other texts here, so the link works only if the text reaches the page
// unescaped.
constexpr std::string_view kNotSignedIn =
    "It seems you tried to sign out without being signed in. So don't worry you are signed out already ;) <br>You "
    "might need to <a href=\"javascript:window.location.reload();\">refresh</a> the page in order to visually see "
    "that you're signed out.";
constexpr std::string_view kSessionEndFailed =
    "We were unable to end your session. This is our fault. We don't know how this happened and are terribly "
    "sorry :|";

// "1 second", "40 seconds", "15 minutes": the wait, rounded up to whole
// minutes from two minutes on.
std::string waitText(int64_t seconds) {
  // Below two minutes the exact count is given: 119 stays "119 seconds", and 1 drops the plural
  // "s".
  if (seconds < 120) return fmt::format("{} second{}", seconds, seconds == 1 ? "" : "s");
  // Adding 59 before the integer division rounds up: 120 gives 2 minutes, 121 gives (121 + 59) /
  // 60 = 3. The smallest result is 2, so no singular is needed.
  return fmt::format("{} minutes", (seconds + 59) / 60);
}

// The user record with its field names, for log texts.
std::string fieldString(const User& u) {
  // The doubled braces are fmt's escape for literal ones. The fields are listed by hand, so one
  // added to User appears in the logs only once it is added here.
  return fmt::format("{{DisplayName:{} Name:{} Email:{} RegistrationDate:{} IsAdmin:{}}}", u.DisplayName, u.Name,
                     u.Email, u.RegistrationDate.RFC3339(), u.IsAdmin);
}

// An admitted sign-in attempt: it counts as failed unless it is marked as
// succeeded before it goes.
class pendingAttempt {
 public:
  // Keeps a reference and two views, not copies, so the throttle and both strings must outlive
  // this object. In the handler they do: the strings are locals declared before the attempt and
  // are destroyed after it.
  pendingAttempt(signinThrottle& throttle, std::string_view client, std::string_view account)
      : throttle_(throttle), client_(client), account_(account) {}
  // Failure is what a path gets that says nothing, so a 500 from the credential check or the
  // session start counts just like a wrong password. The failure's time is taken here, after the
  // check, not at admission.
  ~pendingAttempt() {
    if (succeeded_) {
      throttle_.Succeeded(client_, account_);
    } else {
      throttle_.Failed(client_, account_, base::Time::Now());
    }
  }
  // A copy would report the same attempt a second time from its own destructor.
  pendingAttempt(const pendingAttempt&) = delete;
  pendingAttempt& operator=(const pendingAttempt&) = delete;

  void Succeeded() { succeeded_ = true; }

 private:
  signinThrottle& throttle_;
  std::string_view client_;
  std::string_view account_;
  bool succeeded_ = false;
};

}  // namespace

std::string signin::accountIdentifier(const std::string& typed) const {
  std::string normal = base::NormalText(typed);
  // Text that is already normal needs no lookup, since both outcomes below would return the same
  // string.
  if (normal == typed) return typed;
  auto account = auth_->SignInAccount(typed);
  // A failed lookup is handled like a missing account: the normal form is used and the error is
  // not reported from here.
  if (account.Ok() && account->has_value()) return typed;
  return normal;
}

std::string signin::countedAccount(const std::string& identifier) const {
  // One account is one count, whether its name or its address was typed.
  // What reaches no account (or cannot be looked up now) counts as typed;
  // the two kinds of key never meet.
  auto account = auth_->SignInAccount(identifier);
  if (account.Ok() && account->has_value()) return "account\n" + (*account)->Name;
  return "typed\n" + identifier;
}

base::Result<void> signin::signinPossible(const http::Request& r) const {
  auto current = session_->GetCurrent(r);
  // An error is kept apart from "nobody is signed in": taking it for the latter would start a new
  // session over one that could not be read.
  if (!current) {
    return errors::Construct(http::kStatusInternalServerError)
        .WithBody(kSessionCheckFailed)
        .WithLog("Unable to get current session!")
        .WithStackTrace(1)
        .WithCause(current.Err())
        .WithRequestDump(r)
        .Finish();
  }
  if (current->has_value()) {
    return errors::Construct(http::kStatusBadRequest)
        .WithBody(kAlreadySignedIn)
        .WithLog("User tried to sign in while there is already a signed in in user!")
        .WithStackTrace(1)
        .Finish();
  }
  return base::Success();
}

base::Result<User> signin::signinUser(http::ResponseWriter& w, const http::Request& r, const std::string& identifier,
                                      const std::string& password) const {
  // The result has two layers: an error means the check itself broke (500), an empty optional
  // means the credentials were refused (401).
  auto user = auth_->Validate(identifier, password);
  if (!user) {
    return errors::Construct(http::kStatusInternalServerError)
        .WithBody(kCredentialCheckFailed)
        .WithLog("Authentication error occurred for user <none>")
        .WithStackTrace(1)
        .WithCause(user.Err())
        .WithRequestDump(r)
        .Finish();
  }
  if (!user->has_value()) {
    // Nothing is logged: wrong passwords are the clients' business.
    return errors::Construct(http::kStatusUnauthorized).WithBody(kWrongCredentials).Finish();
  }
  // Takes the response writer because the session cookie travels in a header, so this must run
  // before the handler calls WriteHeader.
  if (auto started = session_->StartFor(w, r, **user); !started) {
    return errors::Construct(http::kStatusInternalServerError)
        .WithBody(kSessionStartFailed)
        .WithLogf("Unable to start session for user {}", fieldString(**user))
        .WithStackTrace(1)
        .WithCause(started.Err())
        .WithRequestDump(r)
        .Finish();
  }
  return std::move(user).Value().value();
}

Outcome signin::operator()(const Entities& /*e*/, http::ResponseWriter& w, http::Request& r) const {
  // Comes before the throttle, so a post from someone already signed in is neither counted nor
  // delayed.
  if (auto possible = signinPossible(r); !possible) return possible.Err();
  // From the body only: credentials in a query string end up in logs and
  // browser histories.
  const std::string identifier = accountIdentifier(r.PostFormValue(kIdentifierKey));
  // Passed on exactly as typed, while the identifier may have been normalised.
  const std::string& password = r.PostFormValue(kPasswordKey);
  // The peer's own address: a forwarded header is the client's to choose.
  const std::string client = ClientKey(r.RemoteAddress());
  const std::string account = countedAccount(identifier);
  // A refusal returns before the guard below exists, so a refused attempt is not reported as a
  // further failure.
  if (auto admitted = throttle_->Admit(client, account, base::Time::Now()); !admitted.admitted) {
    // The header has the exact seconds and the body the rounded wait: 130 is sent as "130" and
    // shown as "3 minutes".
    w.Header().Set("Retry-After", std::to_string(admitted.retryAfterSeconds));
    return errors::Construct(http::kStatusTooManyRequests)
        .WithBody(fmt::format(kTooManyFailures, waitText(admitted.retryAfterSeconds)))
        .Finish();
  }
  // Decided however the check ends: an attempt left pending would hold up
  // every later one of the account.
  pendingAttempt attempt(*throttle_, client, account);
  auto user = signinUser(w, r, identifier, password);
  if (!user) return user.Err();
  // Reached only once the session has started, not already when the password matches.
  attempt.Succeeded();
  // The stored name, even when the e-mail address was typed. Headers have to be set before
  // WriteHeader sends the status.
  httputil::SetHeaderValue(w, kDashboardHeader, user->Name);
  w.WriteHeader(http::kStatusOK);
  return Answered();
}

base::Result<User> signout::signoutPossible(const http::Request& r) const {
  auto current = session_->GetCurrent(r);
  if (!current) {
    return errors::ConstructDialog(http::kStatusInternalServerError, kSignOutFailed, kSessionCheckFailed)
        .WithLog("Unable to get currently signed in user!")
        .WithStackTrace(1)
        .WithCause(current.Err())
        .WithRequestDump(r)
        .Finish();
  }
  if (!current->has_value()) {
    return errors::ConstructDialog(http::kStatusBadRequest, kSignOutFailed, kNotSignedIn)
        .WithLog("Tried to sign out while no user is signed in!")
        .WithStackTrace(1)
        .WithRequestDump(r)
        .Finish();
  }
  // The user is handed back so that the caller can still name it in the log if ending the session
  // fails.
  return std::move(current).Value().value();
}

Outcome signout::operator()(const Entities& /*e*/, http::ResponseWriter& w, http::Request& r) const {
  auto user = signoutPossible(r);
  if (!user) return user.Err();
  if (auto ended = session_->EndFor(w, r); !ended) {
    return errors::ConstructDialog(http::kStatusInternalServerError, kSignOutFailed, kSessionEndFailed)
        .WithLogf("Session can't be ended for user {}.", base::Quote(user->Name))
        .WithStackTrace(1)
        .WithCause(ended.Err())
        .WithRequestDump(r)
        .Finish();
  }
  // No status is written here, unlike in sign-in: the response keeps its default of 200.
  return Answered();
}

}  // namespace vnx::web::handler::usersession
