#pragma once

// The explore lists, the start pages of the system: the frame with side bar
// around the list, entry "header", the same page whatever `fragment` says.
//
//   GET /explore/projects  ProjectsGet  "Projects": signed in, the public and
//                                       internal projects and the user's own
//                                       (ListForActor); else the public ones
//   GET /explore/users     UsersGet     "Users": every account
//   GET /explore/groups    GroupsGet    "Groups": every group
//
// All three are served under Records::None, open to anyone; a failing
// store list is answered as its error.

#include <memory>

#include "web/handler/list/stores.h"
#include "web/handler/route.h"

namespace vnx::web::handler::list {

namespace http = vnx::platform::http;

Body ProjectsGet(const Stores& stores);  // projects
Body UsersGet(const Stores& stores);     // users
Body GroupsGet(const Stores& stores);    // groups

}  // namespace vnx::web::handler::list
