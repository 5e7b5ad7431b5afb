#include "web/handler/display/case_pages.h"

#include <string>
#include <utility>

#include "domain/modal/modal.h"
#include "platform/base/time.h"
#include "web/context/context.h"
#include "web/errors/errors.h"
#include "web/handler/context_entities.h"
#include "web/handler/display/project_page.h"
#include "web/handler/display/test_records.h"
#include "web/handler/page_tree.h"
#include "web/handler/ready_errors.h"
#include "web/handler/version.h"
#include "web/httputil/httputil.h"

namespace vnx::web::handler::display {

namespace base = platform::base;
namespace http = platform::http;
namespace test = domain::test;

namespace {

std::shared_ptr<const test::CaseVersion> versionOf(const std::shared_ptr<const test::Case>& c,
                                                   const test::CaseVersion* v) {
  return std::shared_ptr<const test::CaseVersion>(c, v);
}

void withDuration(context::Context& data, const test::CaseVersion& v) {
  DurationSplit d = SplitDuration(v.Duration);
  data.With("DurationHours", d.Hours).With("DurationMin", d.Minutes).With("DurationSec", d.Seconds);
}

}  // namespace

DurationSplit SplitDuration(const domain::duration::Duration& d) {
  const domain::duration::HHMMSS parts = d.ConvertToHHMMSS();
  return DurationSplit{parts.Hours, parts.Minutes, parts.Seconds};
}

http::Handler ShowCaseGet(const Stores& stores) {
  return [commentStore = Require(stores.comments, "ShowCaseGet", "comments"),
          assignees = Require(stores.assignees, "ShowCaseGet", "assignees")](http::ResponseWriter& w,
                                                                            http::Request& r) {
    ContextEntities c = GetContextEntities(r);
    if (c.Project == nullptr || c.Case == nullptr) return c.Err.Respond(w);
    if (!c.Project->GetPermissions(c.User.get()).DisplayProject) return errors::Respond(UnauthorizedAccess(r), w);

    const store::CommentReader reader{.Project = c.Project.get(), .User = c.User.get()};
    auto comments = commentStore->GetCommentsForTest(*c.Case, &reader);
    if (!comments.Ok()) return errors::Handle(comments.Err(), w, r);
    ShowCase(c.Project, c.Case, std::move(*comments), w, r, assignees.get());
  };
}

base::Result<std::map<std::string, domain::user::User>> AssignedTesters(
    const std::map<std::string, domain::user::User>& versionTesters, const domain::id::TestID& test,
    const store::TaskAssigneeLister* assignees) {
  std::map<std::string, domain::user::User> testers = versionTesters;
  if (assignees == nullptr) return testers;
  auto open = assignees->OpenAssignees(test);
  if (!open.Ok()) return std::move(open).Err();
  for (domain::user::User& u : *open) testers.try_emplace(u.Name, std::move(u));
  return testers;
}

void ShowCase(const std::shared_ptr<const domain::project::Project>& project,
              const std::shared_ptr<const test::Case>& testCase, std::vector<domain::comment::Comment> comments,
              http::ResponseWriter& w, const http::Request& r, const store::TaskAssigneeLister* assignees) {
  auto version = GetTestCaseVersion(r, *testCase);
  if (!version.Ok()) return errors::Handle(version.Err(), w, r);
  auto testers = AssignedTesters((*version)->Tester, testCase->ID(), assignees);
  if (!testers.Ok()) return errors::Handle(testers.Err(), w, r);

  context::Context data = context::New();
  data.WithUserInformation(r)
      .With("Project", project)
      .With("TestCase", testCase)
      .With("TestCaseVersion", versionOf(testCase, *version));
  withDuration(data, **version);
  domain::modal::DeleteMessage deletion = domain::modal::TestCaseDeleteMessage;
  deletion.Item = testCase->Name;
  data.With("Comments", std::move(comments)).With("DeleteTestCase", std::move(deletion));
  data.With("AssignedTesters", std::move(*testers));

  RenderProjectPage(data,
                    {kProjectTabs, "tab-project/testcases/show", "tab-project/comments", "tab-project/comment",
                     "modal/delete-pop-up", "modal/tester-assignment", "modal/duplicate-case"},
                    {"tab-project/testcases/show", "tab-project/comments", "tab-project/comment", "modal/delete-pop-up",
                     "modal/tester-assignment", "modal/duplicate-case"},
                    w, r);
}

void CreateCaseGet(http::ResponseWriter& w, http::Request& r) {
  ContextEntities c = GetContextEntities(r);
  if (c.Project == nullptr) return c.Err.Respond(w);
  if (!c.Project->GetPermissions(c.User.get()).CreateCase) return errors::Respond(UnauthorizedAccess(r), w);

  context::Context data = context::New();
  data.WithUserInformation(r).With("Project", c.Project);
  RenderProjectPage(data,
                    {kProjectTabs, "modal/teststep-edit", "modal/manage-versions", "modal/delete-pop-up",
                     "tab-project/testcases/new"},
                    {"tab-project/testcases/new", "modal/teststep-edit", "modal/manage-versions", "modal/delete-pop-up"},
                    w, r);
}

void EditCaseGet(http::ResponseWriter& w, http::Request& r) {
  ContextEntities c = GetContextEntities(r);
  if (c.Project == nullptr || c.Case == nullptr) return c.Err.Respond(w);
  if (!c.Project->GetPermissions(c.User.get()).EditCase) return errors::Respond(UnauthorizedAccess(r), w);

  std::shared_ptr<const test::Case> testCase = c.Case;
  auto version = GetLatestTestCaseVersion(r, *testCase);
  if (!version.Ok()) return errors::Handle(version.Err(), w, r);

  context::Context data = context::New();
  data.WithUserInformation(r)
      .With("Project", c.Project)
      .With("TestCase", testCase)
      .With("TestCaseVersion", versionOf(testCase, *version));
  withDuration(data, **version);
  RenderProjectPage(data, {kProjectTabs, "modal/teststep-edit", "modal/manage-versions", "tab-project/testcases/edit"},
                    {"tab-project/testcases/edit", "modal/teststep-edit", "modal/manage-versions"}, w, r);
}

void HistoryCaseGet(http::ResponseWriter& w, http::Request& r) {
  ContextEntities c = GetContextEntities(r);
  if (c.Project == nullptr || c.Case == nullptr) return c.Err.Respond(w);
  if (!c.Project->GetPermissions(c.User.get()).DisplayProject) return errors::Respond(UnauthorizedAccess(r), w);

  context::Context data = context::New();
  data.WithUserInformation(r).With("Project", c.Project).With("TestCase", c.Case);
  RenderProjectPage(data, {kProjectTabs, "tab-project/testcases/history"}, {"tab-project/testcases/history"}, w, r);
}

}  // namespace vnx::web::handler::display
