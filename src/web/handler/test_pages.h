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
#include "store/sequence_store.h"
#include "store/task_store.h"
#include "web/context/context.h"

namespace vnx::web::handler {

// What a test's page reads beside the test. Without `assignees` (as for a
// new copy, which nobody has been assigned to yet) the page names the
// version's own testers alone; without `holders` the case's deletion dialog
// names no sequences.
struct TestPageReads {
  const store::TaskAssigneeLister* assignees = nullptr;
  const store::SequenceHolderLister* holders = nullptr;
};

// Renders the case page for the case; a caller that wants another status
// than 200 sets it on the writer before.
void ShowCase(const std::shared_ptr<const domain::project::Project>& project,
              const std::shared_ptr<const domain::test::Case>& testCase, std::vector<domain::comment::Comment> comments,
              platform::http::ResponseWriter& w, const platform::http::Request& r, TestPageReads reads = {});

// Who a test is assigned to, as its page and its print view name them. An
// assignment is kept as task items only (and, for versions stored with
// them, as the version's testers): a user is assigned while one of their
// tasks about the test is open, and stays named as done once all are.
struct Assignment {
  std::map<std::string, domain::user::User> Open;  // by name; the version's testers among them
  std::map<std::string, domain::user::User> Done;  // by name; none of them in Open
};
// The row ids a test was loaded with, its project's and its own (0 for a
// record never stored): the assignment is read by them.
struct LoadedRows {
  int64_t project = 0;
  int64_t test = 0;
};
platform::base::Result<Assignment> AssignedTesters(const std::map<std::string, domain::user::User>& versionTesters,
                                                   const domain::id::TestID& test, LoadedRows rows,
                                                   const store::TaskAssigneeLister* assignees);

// The assignment as the values "AssignedTesters" and "DoneTesters".
void WithAssignment(context::Context& data, Assignment assignment);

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
                  TestPageReads reads = {});

}  // namespace vnx::web::handler
