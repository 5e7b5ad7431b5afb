#pragma once

// Changing a member's role: PATCH /:container/:project/members/update with
// the form values "member" and "role", each a JSON string (the name in
// double quotes). Needs EditPermissions. The owner's role cannot change. A
// user who exists but is no member becomes one with the role. Success is 200
// with an empty body.

#include "platform/base/result.h"
#include "web/handler/route.h"
#include "web/handler/update/stores.h"

namespace vnx::web::handler::update {

inline constexpr const char* kMemberKey = "member";
inline constexpr const char* kRoleKey = "role";

// The handler, under Records::Project and EditPermissions, visitors
// refused. Checks, in this order: "member" and "role" (400), the lookup, the
// user's existence (500 "failed membership"), that the user is not the
// owner (400 "change role of owner", always the dialog); then saves, which
// the store refuses for a role the project lacks.
Body MemberUpdate(const Stores& stores);  // users, projectAdder

}  // namespace vnx::web::handler::update
