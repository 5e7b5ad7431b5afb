#pragma once

// Registration of an account with the form values "inputDisplayName",
// "inputUserName", "inputEmail", "inputPassword" and "inputIsAdmin" (exactly
// "true" asks for an administrator). Success is 201 with an empty body and
// the header "newAccount" (the trimmed user name, not encoded).

#include "web/handler/creation/stores.h"
#include "web/handler/route.h"

namespace vnx::web::handler::creation {

inline constexpr const char* kDisplayNameKey = "inputDisplayName";
inline constexpr const char* kUserNameKey = "inputUserName";
inline constexpr const char* kEmailKey = "inputEmail";
inline constexpr const char* kPasswordKey = "inputPassword";
inline constexpr const char* kIsAdminKey = "inputIsAdmin";

inline constexpr const char* kNewAccountHeader = "newAccount";

// The handler of registration ("register" is a keyword, hence the name). In
// this order: a user name that can be a path segment (400 "Invalid name": the
// rules of domain::id::validateUserName, and none of the first path segments
// of the site's own pages) and a password (400 "Invalid password" when
// empty); the trimmed name borne by no account and no group and no account's
// e-mail address (409); the trimmed e-mail neither address nor name of an
// account (409); then the account is created, insert-only (500 "Registration
// failed" when that fails, the name's 409 when another registration took the
// name meanwhile).
Body Register(const Stores& stores);  // accounts, actorNames, reservedNames

}  // namespace vnx::web::handler::creation
