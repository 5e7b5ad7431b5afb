#pragma once

// Removing members from a project with the form value "members", a JSON array
// of user names. The project is saved after every single user, so a failure
// part-way leaves the users before it removed; a user who is no member is
// passed over. The project's owner cannot be removed. Success is 200 with an
// empty body.

#include "web/handler/deletion/stores.h"
#include "web/handler/route.h"

namespace vnx::web::handler::deletion {

// Checks the list (400); then, for each user in turn: the lookup, the user's
// existence (400 "failed membership", naming the user), that the user is not
// the owner (400 "remove owner", always the dialog), and saves.
Body MemberDelete(const Stores& stores);  // users, projectAdder

}  // namespace vnx::web::handler::deletion
