#pragma once

// Adding members to a project with the form values "members" (a JSON array of
// user names) and "roles" (a JSON array of role names; the user at position i
// gets the role at position i). Each user's membership is written on its own,
// on the members as stored, so a failure part-way leaves the users before it
// added. The route never touches the owner's own membership (400 "change role
// of owner", the answer of the role change), and grants a role only to an
// actor who holds each of its flags or EditPermissions (403); a request that
// would do otherwise is refused before anything is written. Success is 200
// with an empty body.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"
#include "platform/http/request.h"
#include "web/handler/creation/stores.h"
#include "web/handler/form_input.h"
#include "web/handler/route.h"

namespace vnx::web::handler::creation {

// The handler. Checks, in this order: the two lists (400), that no user is
// the owner (400) and no role is beyond the actor's rights (403); then, for
// each user in turn: the lookup, the user's existence, a role at the same
// position and that role in the project (each 400 "failed membership", saying
// what is wrong), and saves (400 or 403 when the project as stored no longer
// allows it, 404 for a project deleted meanwhile).
Body MemberPut(const Stores& stores);  // users, projectAdder

}  // namespace vnx::web::handler::creation
