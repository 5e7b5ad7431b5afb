#pragma once

// The members page of a project, which shows the members with their roles.
// The data holds "Project", "NonMembers" (every account that is no member, in
// the order the user store lists them), "Members" (the membership map) and
// "Owner" (whether the signed-in user owns the project; a member with the
// role "Owner" does not count). The full page is the project's frame, entry
// "header"; with fragment=true only "tab-content".

#include <map>
#include <vector>

#include "domain/id/id.h"
#include "domain/project/project.h"
#include "domain/user/user.h"
#include "web/handler/list/stores.h"
#include "web/handler/route.h"

namespace vnx::web::handler::list {

// The users that are no key of the membership map, in their given order.
std::vector<domain::user::User> nonMembers(
    const std::vector<domain::user::User>& users,
    const std::map<domain::id::ActorID, domain::project::UserMembership>& members);

// The handler of the members page. A failing user list is answered as its
// error.
Body MembersGet(const Stores& stores);  // users

}  // namespace vnx::web::handler::list
