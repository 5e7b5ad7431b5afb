#pragma once

// Changing a member's role: PATCH /:container/:project/members/update with
// the form values "member" and "role", each a JSON string (the name in
// double quotes). Needs EditPermissions. The owner's role cannot change. A
// user who exists but is no member becomes one with the role. Success is 200
// with an empty body.

#include "platform/base/result.h"
#include "platform/http/handler.h"
#include "web/handler/update/stores.h"

namespace vnx::web::handler::update {

inline constexpr const char* kMemberKey = "member";
inline constexpr const char* kRoleKey = "role";

// The handler. Checks, in this order: a signed-in user and a project (500,
// empty body), EditPermissions (403), "member" and "role" (400), the lookup,
// the user's existence (500 "failed membership"), that the user is not the
// owner (400 "change role of owner", always the dialog); then saves, which
// the store refuses for a role the project lacks.
platform::http::Handler MemberUpdate(const Stores& stores);  // users, projectAdder

}  // namespace vnx::web::handler::update
