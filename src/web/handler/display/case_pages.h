#pragma once

// The read-only pages of one test case of a project:
//
//   GET …/testcases/:testcase/          ShowCaseGet     DisplayProject
//   GET …/testcases/new                 CreateCaseGet   CreateCase
//   GET …/testcases/:testcase/edit      EditCaseGet     EditCase
//   GET …/testcases/:testcase/history   HistoryCaseGet  DisplayProject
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
#include "platform/http/handler.h"
#include "web/handler/display/stores.h"
#include "web/handler/test_pages.h"

namespace vnx::web::handler::display {

// The page of the case with the version the form value "version" names
// (the newest without it) and its comments; the request's version choice
// is answered 400 "Invalid testcase version." when it names none.
platform::http::Handler ShowCaseGet(const Stores& stores);  // comments

void CreateCaseGet(platform::http::ResponseWriter& w, platform::http::Request& r);
void EditCaseGet(platform::http::ResponseWriter& w, platform::http::Request& r);
void HistoryCaseGet(platform::http::ResponseWriter& w, platform::http::Request& r);

}  // namespace vnx::web::handler::display
