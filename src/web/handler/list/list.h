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
// A failing store list is answered as its error.

#include <memory>

#include "platform/http/handler.h"
#include "web/handler/list/stores.h"

namespace vnx::web::handler::list {

namespace http = vnx::platform::http;

http::Handler ProjectsGet(const Stores& stores);  // projects
http::Handler UsersGet(const Stores& stores);     // users
http::Handler GroupsGet(const Stores& stores);    // groups

}  // namespace vnx::web::handler::list
