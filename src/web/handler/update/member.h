#pragma once

// Changing a member's role with the form values "member" and "role", each a
// JSON string (the name in double quotes). The owner's role cannot change. A
// user who exists but is no member becomes one with the role. Success is 200
// with an empty body.

#include "platform/base/result.h"
#include "web/handler/route.h"
#include "web/handler/update/stores.h"

namespace vnx::web::handler::update {

inline constexpr const char* kMemberKey = "member";
inline constexpr const char* kRoleKey = "role";

// The handler. Checks, in this order: "member" and "role" (400), the lookup,
// the user's existence (400 "failed membership", naming the user), that the
// user is not the owner (400 "change role of owner", always the dialog);
// then, on the project as stored, that it has the role (400 "failed
// membership", naming the role), and saves.
Body MemberUpdate(const Stores& stores);  // users, projectAdder

}  // namespace vnx::web::handler::update
