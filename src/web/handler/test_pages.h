#pragma once

// The page of one test case and of one test sequence, shown by their own
// routes and as the answer to saving an edit or a copy of the test.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "domain/comment/comment.h"
#include "domain/duration/duration.h"
#include "domain/project/project.h"
#include "domain/test/case.h"
#include "domain/test/sequence.h"
#include "domain/user/user.h"
#include "platform/base/result.h"
#include "platform/http/request.h"
#include "platform/http/response.h"
#include "store/task_sql.h"
#include "web/context/context.h"

namespace vnx::web::handler {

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

// The estimated duration as the pages show it: whole hours (not reduced
// modulo 24), the minutes and the seconds beyond them.
struct DurationSplit {
  int64_t Hours = 0;
  int64_t Minutes = 0;
  int64_t Seconds = 0;
};
DurationSplit SplitDuration(const domain::duration::Duration& d);

// The version's estimated duration as the pages show it, as the values
// "DurationHours", "DurationMin" and "DurationSec".
void WithDuration(context::Context& data, const domain::test::CaseVersion& v);

// Which version the sequence page shows.
enum class SequenceVersionChoice {
  FromRequest,  // the one the form value "version" names, the newest without it
  Newest,       // the newest, whatever the request names (after an edit)
};

// Renders the sequence page for the sequence, whose chosen version's
// information is computed afresh in place; a caller that wants another
// status than 200 sets it on the writer before.
void ShowSequence(const std::shared_ptr<const domain::project::Project>& project,
                  const std::shared_ptr<domain::test::Sequence>& sequence,
                  std::vector<domain::comment::Comment> comments, platform::http::ResponseWriter& w,
                  const platform::http::Request& r, SequenceVersionChoice choice = SequenceVersionChoice::FromRequest,
                  const store::TaskAssigneeLister* assignees = nullptr);

}  // namespace vnx::web::handler
