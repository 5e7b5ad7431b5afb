/*
 * Assembles the pages of a single test case and a single test sequence. ShowCase and ShowSequence
 * take the same path: choose the version, work out who is assigned, prepare the deletion dialog,
 * fill a template context and pass it to RenderProjectPage. A failed lookup ends the request
 * through errors::Handle before rendering begins. The chosen version is a pointer into its test,
 * so it enters the context sharing ownership of that test.
 */
#include "web/handler/test_pages.h"

#include <string>
#include <utility>

#include "domain/modal/modal.h"
#include "web/errors/errors.h"
#include "web/handler/project_page.h"
#include "web/handler/test_records.h"
#include "web/handler/version.h"
#include "web/middleware/context.h"

namespace vnx::web::handler {

namespace base = platform::base;
namespace http = platform::http;
namespace test = domain::test;

namespace {

// The local variable holds on to the user while GetPermissions reads through the plain pointer.
bool mayDelete(const domain::project::Project& project, const http::Request& r) {
  const auto user = middleware::FromContext<domain::user::User>(r, middleware::kUserKey);
  return domain::project::GetPermissions(&project, user.get()).DeleteCase;
}

// Uses the aliasing constructor: the result points at the version but counts as an owner of the
// whole case, so no copy is made. The version must lie inside that case, or nothing would keep it
// alive.
std::shared_ptr<const test::CaseVersion> shownVersion(const std::shared_ptr<const test::Case>& c,
                                                      const test::CaseVersion* v) {
  return std::shared_ptr<const test::CaseVersion>(c, v);
}

}  // namespace

DurationSplit SplitDuration(const domain::duration::Duration& d) {
  const domain::duration::HHMMSS parts = d.ConvertToHHMMSS();
  return DurationSplit{parts.Hours, parts.Minutes, parts.Seconds};
}

void WithDuration(context::Context& data, const test::CaseVersion& v) {
  DurationSplit d = SplitDuration(v.Duration);
  data.With("DurationHours", d.Hours).With("DurationMin", d.Minutes).With("DurationSec", d.Seconds);
}

// The version's testers start out as open, and the listed assignees are then sorted around them.
// If the version names anna, and the tasks give anna closed, ben closed and cid open, the result
// is anna and cid in Open and ben in Done.
base::Result<Assignment> AssignedTesters(const std::map<std::string, domain::user::User>& versionTesters,
                                         const domain::id::TestID& test, LoadedRows rows,
                                         const store::TaskAssigneeLister* assignees) {
  Assignment assignment{.Open = versionTesters, .Done = {}};
  if (assignees == nullptr) return assignment;
  auto listed = assignees->LoadedAssignees(test, rows.project, rows.test);
  if (!listed.Ok()) return std::move(listed).Err();
  // Done stays free of names in Open as long as the lister gives a user one entry, or the open one
  // first: a closed entry followed by an open one would put the name in both maps.
  for (store::Assignee& a : *listed) {
    // A tester the version names stays assigned whatever the tasks say.
    if (a.Open || assignment.Open.contains(a.User.Name)) {
      // An existing entry is left alone, so the version's own record of a tester wins over the one
      // from the tasks. In a new entry the key is copied before the user is moved, so the name is
      // still there to be read.
      assignment.Open.try_emplace(a.User.Name, std::move(a.User));
    } else {
      assignment.Done.try_emplace(a.User.Name, std::move(a.User));
    }
  }
  return assignment;
}

void WithAssignment(context::Context& data, Assignment assignment) {
  data.With("AssignedTesters", std::move(assignment.Open)).With("DoneTesters", std::move(assignment.Done));
}

void ShowCase(const std::shared_ptr<const domain::project::Project>& project,
              const std::shared_ptr<const test::Case>& testCase, std::vector<domain::comment::Comment> comments,
              http::ResponseWriter& w, const http::Request& r, TestPageReads reads) {
  auto version = GetTestCaseVersion(r, *testCase);
  if (!version.Ok()) return errors::Handle(version.Err(), w, r);
  auto testers = AssignedTesters((*version)->Tester, testCase->ID(),
                                 {.project = testCase->ProjectID, .test = testCase->Id}, reads.assignees);
  if (!testers.Ok()) return errors::Handle(testers.Err(), w, r);
  // A copy, so that the item and the holders set below belong to this request alone.
  domain::modal::DeleteMessage deletion = domain::modal::TestCaseDeleteMessage;
  deletion.Item = testCase->Name;
  // Only whoever may delete the case sees the dialog that names them.
  if (reads.holders != nullptr && mayDelete(*project, r)) {
    auto holders = reads.holders->HoldingSequences(*testCase);
    if (!holders.Ok()) return errors::Handle(holders.Err(), w, r);
    deletion.HeldBy = std::move(*holders);
  }

  context::Context data = context::New();
  data.WithUserInformation(r)
      .With("Project", project)
      .With("TestCase", testCase)
      .With("TestCaseVersion", shownVersion(testCase, *version));
  WithDuration(data, **version);
  data.With("Comments", std::move(comments)).With("DeleteTestCase", std::move(deletion));
  WithAssignment(data, std::move(*testers));

  RenderProjectPage(data,
                    {"tab-project/testcases/show", "tab-project/comments", "tab-project/comment", "modal/delete-pop-up",
                     "modal/tester-assignment", "modal/duplicate-case"},
                    w, r);
}

void ShowSequence(const std::shared_ptr<const domain::project::Project>& project,
                  const std::shared_ptr<test::Sequence>& sequence, std::vector<domain::comment::Comment> comments,
                  http::ResponseWriter& w, const http::Request& r, SequenceVersionChoice choice, TestPageReads reads) {
  test::SequenceVersion* version = nullptr;
  // The versions are kept newest first, so the front is the newest. An empty list goes to the
  // lookup even when the newest is asked for, because front must not be called on it.
  if (choice == SequenceVersionChoice::Newest && !sequence->SequenceVersions.empty()) {
    version = &sequence->SequenceVersions.front();
  } else {
    auto chosen = GetTestSequenceVersion(r, *sequence);
    if (!chosen.Ok()) return errors::Handle(chosen.Err(), w, r);
    version = *chosen;
  }
  // Writes into the caller's sequence, which is why it is taken as non-const and should not be in
  // use by another thread meanwhile. It has to run before SequenceInfo is put into the context, or
  // the page would show the old information.
  test::UpdateInfo(*version);

  auto testers = AssignedTesters(version->Tester, sequence->ID(),
                                 {.project = sequence->ProjectId, .test = sequence->Id}, reads.assignees);
  if (!testers.Ok()) return errors::Handle(testers.Err(), w, r);
  // The holders in reads are not consulted for a sequence, so HeldBy keeps what the copied message
  // has.
  domain::modal::DeleteMessage deletion = domain::modal::TestSequenceDeleteMessage;
  deletion.Item = sequence->Name;
  context::Context data = context::New();
  data.WithUserInformation(r)
      .With("Project", project)
      .With("TestSequence", sequence)
      .With("TestSequenceVersion", std::shared_ptr<const test::SequenceVersion>(sequence, version))
      .With("SequenceInfo", version->SequenceInfo)
      .With("Comments", std::move(comments))
      .With("DeleteTestSequence", std::move(deletion));
  WithAssignment(data, std::move(*testers));
  RenderProjectPage(data,
                    {"tab-project/testsequences/show", "tab-project/comments", "tab-project/comment",
                     "modal/tester-assignment", "modal/delete-pop-up"},
                    w, r);
}

}  // namespace vnx::web::handler
