#pragma once

// The explore lists, the start pages of the system: the frame with side bar
// around the list, entry "header", the same page whatever `fragment` says.
//
//   ProjectsGet  "Projects": signed in, the public and internal projects and
//                the user's own (ListForActor); else the public ones
//   UsersGet     "Users": every account
//   GroupsGet    "Groups": every group
//
// A failing store list is answered as its error.

#include <memory>

#include "web/handler/list/stores.h"
#include "web/handler/route.h"

namespace vnx::web::handler::list {

namespace http = vnx::platform::http;

Body ProjectsGet(const Stores& stores);  // projects
Body UsersGet(const Stores& stores);     // users
Body GroupsGet(const Stores& stores);    // groups

}  // namespace vnx::web::handler::list
