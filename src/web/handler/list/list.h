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
#include "web/handler/stores.h"

namespace vnx::web::handler::list {

namespace http = vnx::platform::http;

http::Handler ProjectsGet(std::shared_ptr<const handler::ProjectLister> projects);
http::Handler UsersGet(std::shared_ptr<const handler::UserLister> users);
http::Handler GroupsGet(std::shared_ptr<const handler::GroupLister> groups);

}  // namespace vnx::web::handler::list
