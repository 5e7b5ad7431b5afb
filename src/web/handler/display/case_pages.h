#pragma once

// The read-only pages of one test case of a project:
//
//   GET …/testcases/:testcase/          ShowCaseGet     DisplayProject
//   GET …/testcases/new                 CreateCaseGet   CreateCase
//   GET …/testcases/:testcase/edit      EditCaseGet     EditCase
//   GET …/testcases/:testcase/history   HistoryCaseGet  DisplayProject
//
// Each is the full page below the project's tabs, or with the form value
// fragment=true only its "tab-content". ShowCase also answers the editing
// and the duplication of a case, with the saved case.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "domain/comment/comment.h"
#include "domain/project/project.h"
#include "domain/test/case.h"
#include "platform/http/handler.h"
#include "web/handler/display/stores.h"

namespace vnx::web::handler::display {

// The page of the case with the version the form value "version" names
// (the newest without it) and its comments; the request's version choice
// is answered 400 "Invalid testcase version." when it names none.
platform::http::Handler ShowCaseGet(const Stores& stores);  // comments

// Renders the case page for the case; a caller that wants another status
// than 200 sets it on the writer before.
// The testers the Details name: those the version lists and those with an
// open task about the case (none when `assignees` is null, as for a new
// copy).
void ShowCase(const std::shared_ptr<const domain::project::Project>& project,
              const std::shared_ptr<const domain::test::Case>& testCase, std::vector<domain::comment::Comment> comments,
              platform::http::ResponseWriter& w, const platform::http::Request& r,
              const store::TaskAssigneeLister* assignees = nullptr);

// The version's testers and the users with an open task about the test,
// by name.
platform::base::Result<std::map<std::string, domain::user::User>> AssignedTesters(
    const std::map<std::string, domain::user::User>& versionTesters, const domain::id::TestID& test,
    const store::TaskAssigneeLister* assignees);

void CreateCaseGet(platform::http::ResponseWriter& w, platform::http::Request& r);
void EditCaseGet(platform::http::ResponseWriter& w, platform::http::Request& r);
void HistoryCaseGet(platform::http::ResponseWriter& w, platform::http::Request& r);

// The estimated duration as the pages show it: whole hours (not reduced
// modulo 24), the minutes and the seconds beyond them.
struct DurationSplit {
  int64_t Hours = 0;
  int64_t Minutes = 0;
  int64_t Seconds = 0;
};
DurationSplit SplitDuration(const domain::duration::Duration& d);

}  // namespace vnx::web::handler::display
