#pragma once

// Deletion of a project (ProjectDelete) and removal of one of its roles
// (ProjectRoleDelete). Both answer 200 with an empty body.

#include "web/handler/deletion/stores.h"
#include "web/handler/route.h"

namespace vnx::web::handler::deletion {

// Deletes the project with everything that hangs from it. A failure of the
// store is the 500 answer "Couldn't delete project.".
Body ProjectDelete(const Stores& stores);  // projects

// The body is one JSON string, the name of the role: 400 "Couldn't delete
// role." when it is no JSON string. Then removes the role of that name, if
// the project has one, and saves the project. Any role may go, the default
// ones and those members hold included, except the one the owner's membership
// names (400 "Couldn't delete role."): the owner would be locked out. Members
// of a removed role keep their memberships, which name it; they count as no
// members until a role of that name is made again. A project deleted
// meanwhile is answered 404.
Body ProjectRoleDelete(const Stores& stores);  // projectAdder

}  // namespace vnx::web::handler::deletion
