#pragma once

// Adding members to a project: PUT /:container/:project/members/add with
// the form values "members" (a JSON array of user names) and "roles" (a JSON
// array of role names; the user at position i gets the role at position i).
// Needs EditMembers. Each user's membership is written on its own, on the
// members as stored, so a failure part-way leaves the users before it added.
// The route never touches the owner's own membership, and grants a role
// only to an actor who holds each of its flags or EditPermissions; a
// request that would do otherwise is refused with 403 before anything is
// written. Success is 200 with an empty body.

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

// The handler, under Records::Project and EditMembers, visitors refused.
// Checks, in this order: the two lists (400), that no user is the owner and
// no role is beyond the actor's rights (403); then, for each user in turn:
// the lookup, the user's existence, a role at the same position and that
// role in the project (each 500 "failed membership"), and saves (403 when
// the rights as stored no longer allow it, 404 for a project deleted
// meanwhile).
Body MemberPut(const Stores& stores);  // users, projectAdder

}  // namespace vnx::web::handler::creation
