#include "web/handler/creation/register.h"

#include <source_location>
#include <string>
#include <string_view>
#include <utility>

#include "domain/id/bad_request.h"
#include "domain/user/user.h"
#include "platform/base/text.h"
#include "platform/base/unicode.h"
#include "web/errors/errors.h"

namespace vnx::web::handler::creation {

namespace base = platform::base;
namespace http = platform::http;

namespace {

constexpr const char* kFailedTitle = "Registration failed";
constexpr const char* kNameTakenMessage = "We were unable to register you. Your chosen username is already assigned.";
constexpr const char* kMailTakenMessage =
    "We were unable to register you. Your chosen email address is already in use.";
constexpr const char* kAccountFailedMessage =
    "We were unable to register you. This is our fault. We don't know how this happened and are terribly sorry :|";
constexpr const char* kAddFailedLog = "Failed to add user to the persistence.";

constexpr const char* kInvalidPasswordTitle = "Invalid password";

// Built without the request, so the answer is the dialog.
base::Error taken(const char* message) {
  return errors::ConstructDialog(http::kStatusConflict, kFailedTitle, message).Finish();
}

base::Result<void> validatePassword(std::string_view password,
                                    std::source_location caller = std::source_location::current()) {
  if (password.empty()) {
    return domain::id::BadRequest(kInvalidPasswordTitle, "The password must not be empty. Please choose a password",
                                  "The password, send by the client, was empty.", caller);
  }
  return base::Success();
}

// A registration once access is granted: the checks, then the insert; the
// stored user, or the error to answer.
base::Result<domain::user::User> registerAccount(const RegisterServer& server,
                                                 const domain::id::ActorExistenceChecker& names,
                                                 const domain::id::ReservedNames& reserved, std::string_view userName,
                                                 std::string_view email, std::string_view displayName,
                                                 const std::string& password, bool isAdmin) {
  const std::string name = base::NormalName(userName);
  const std::string mail(base::TrimSpace(email));
  // A user name is a path segment of every project the user owns and the
  // name of the user's page.
  if (auto valid = domain::id::validateUserName(name); !valid.Ok()) return std::move(valid).Err();
  if (auto free = domain::id::refuseReservedName(name, reserved); !free.Ok()) return std::move(free).Err();
  if (auto valid = validatePassword(password); !valid.Ok()) return std::move(valid).Err();

  auto byName = server.Get(domain::id::ActorID(name));
  if (!byName.Ok()) return std::move(byName).Err();
  if (byName->has_value() && (*byName)->Name == name) return taken(kNameTakenMessage);
  // Users and groups share one name space: an account named like a group
  // could never own a project of its own.
  auto borne = names.Exists(domain::id::ActorID(name));
  if (!borne.Ok()) return std::move(borne).Err();
  if (*borne) return taken(kNameTakenMessage);
  // Sign-in looks for the name before the address: a name that is another
  // account's address would catch that account's sign-ins by address.
  auto nameAsMail = server.GetByMail(name);
  if (!nameAsMail.Ok()) return std::move(nameAsMail).Err();
  if (nameAsMail->has_value() && base::EqualFoldAscii((*nameAsMail)->Email, name)) return taken(kNameTakenMessage);

  auto byMail = server.GetByMail(mail);
  if (!byMail.Ok()) return std::move(byMail).Err();
  // Addresses are told apart without regard to case, as sign-in finds them.
  if (byMail->has_value() && base::EqualFoldAscii((*byMail)->Email, mail)) return taken(kMailTakenMessage);
  // And an address that is another account's name would never reach the
  // new account.
  auto mailAsName = server.Get(domain::id::ActorID(mail));
  if (!mailAsName.Ok()) return std::move(mailAsName).Err();
  if (mailAsName->has_value() && (*mailAsName)->Name == mail) return taken(kMailTakenMessage);

  domain::user::PasswordUser account{domain::user::New(displayName, name, mail, isAdmin), password};
  if (auto created = server.Create(account); !created.Ok()) {
    // Create refuses a name or an e-mail address that another registration
    // (or a new group) took since the tests above; those are the same
    // answers as for a name or address taken before.
    if (store::IsNameTaken(created.Err())) return taken(kNameTakenMessage);
    if (auto now = names.Exists(account.ID()); now.Ok() && *now) return taken(kNameTakenMessage);
    if (store::IsMailTaken(created.Err())) return taken(kMailTakenMessage);
    return errors::ConstructDialog(http::kStatusInternalServerError, kFailedTitle, kAccountFailedMessage)
        .WithLog(kAddFailedLog)
        .WithStackTrace(1)
        .WithCause(created.Err())
        .Finish();
  }
  return std::move(account.User);
}

}  // namespace

Body Register(const Stores& stores) {
  return [server = Require(stores.accounts, "register", "accounts"),
          names = Require(stores.actorNames, "register", "actorNames"),
          reserved = Require(stores.reservedNames, "register", "reservedNames")](
             const Entities&, http::ResponseWriter& w, http::Request& r) -> Outcome {
    const std::string& displayName = r.FormValue(kDisplayNameKey);
    const std::string& userName = r.FormValue(kUserNameKey);
    const std::string& email = r.FormValue(kEmailKey);
    const std::string& password = r.FormValue(kPasswordKey);
    const bool isAdmin = r.FormValue(kIsAdminKey) == "true";

    auto user = registerAccount(*server, *names, *reserved, userName, email, displayName, password, isAdmin);
    if (!user.Ok()) return user.Err();

    w.Header().Add(kNewAccountHeader, user->Name);
    w.WriteHeader(http::kStatusCreated);
    return Answered();
  };
}

}  // namespace vnx::web::handler::creation
