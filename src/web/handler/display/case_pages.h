#pragma once

// The read-only pages of one test case of a project: the case (ShowCaseGet),
// the form of a new one (CreateCaseGet), the editor (EditCaseGet) and the
// history of its versions (HistoryCaseGet).
//
// Each is the full page below the project's tabs, or with the form value
// fragment=true only its "tab-content". The page of one case is rendered by
// ShowCase (web/handler/test_pages.h), which also answers the editing and
// the duplication of a case, with the saved case.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "domain/comment/comment.h"
#include "domain/project/project.h"
#include "domain/test/case.h"
#include "platform/http/request.h"
#include "platform/http/response.h"
#include "web/handler/display/stores.h"
#include "web/handler/route.h"
#include "web/handler/test_pages.h"

namespace vnx::web::handler::display {

// The page of the case with the version the form value "version" names
// (the newest without it) and its comments: a failing comment list is
// answered as its error, then a version choice that names none is 400
// "Invalid testcase version.".
Body ShowCaseGet(const Stores& stores);  // comments, assignees

Outcome CreateCaseGet(const Entities& e, platform::http::ResponseWriter& w, platform::http::Request& r);
// A form value "version" other than the newest, and a case without
// versions, is answered 400 "Invalid testcase version.".
Outcome EditCaseGet(const Entities& e, platform::http::ResponseWriter& w, platform::http::Request& r);
Outcome HistoryCaseGet(const Entities& e, platform::http::ResponseWriter& w, platform::http::Request& r);

}  // namespace vnx::web::handler::display
