#pragma once

// The project's roles and its versions of the system under test (SUT) with
// their variants, for the page script:
//
//   ProjectRolesGet      the roles by name
//   ProjectVariantsGet   the SUT versions by name
//   ProjectVariantsPost  replaces them
//
// The POST takes a JSON object of versions ({"Name", "Variants": [{"Name"}]})
// keyed by version name, which replaces the project's versions whole (null:
// none); the answer is 200 with an empty body. A body that cannot be
// decoded, or a version whose name is not its key, is answered 400
// "Couldn't save variants." and nothing is saved; new names hold no control
// character. As with the labels, the GET answers the tag of the versions
// ("ETag"), and a POST made on versions that another save changed since
// ("If-Match", or without it since the request loaded them) is refused with
// 409; a project deleted meanwhile is answered 404.

#include <map>
#include <string>
#include <string_view>

#include "domain/project/project.h"
#include "platform/base/result.h"
#include "platform/http/request.h"
#include "platform/http/response.h"
#include "web/handler/json/stores.h"
#include "web/handler/route.h"

namespace vnx::web::handler::json {

Outcome ProjectRolesGet(const Entities& e, platform::http::ResponseWriter& w, platform::http::Request& r);
Outcome ProjectVariantsGet(const Entities& e, platform::http::ResponseWriter& w, platform::http::Request& r);
Body ProjectVariantsPost(const Stores& stores);  // projects

// The body's first JSON value as the new map of versions; a version without
// a name takes its key.
platform::base::Result<std::map<std::string, domain::project::Version>> DecodeVersions(std::string_view body);

}  // namespace vnx::web::handler::json
