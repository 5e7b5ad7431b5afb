#include "web/handler/display/case_pages.h"

#include <string>
#include <utility>

#include "domain/modal/modal.h"
#include "platform/base/time.h"
#include "web/context/context.h"
#include "web/errors/errors.h"
#include "web/handler/context_entities.h"
#include "web/handler/page_tree.h"
#include "web/handler/project_page.h"
#include "web/handler/ready_errors.h"
#include "web/handler/test_records.h"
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

}  // namespace

http::Handler ShowCaseGet(const Stores& stores) {
  return
      [commentStore = Require(stores.comments, "ShowCaseGet", "comments"),
       assignees = Require(stores.assignees, "ShowCaseGet", "assignees")](http::ResponseWriter& w, http::Request& r) {
        ContextEntities c = GetContextEntities(r);
        if (c.Project == nullptr || c.Case == nullptr) return c.Err.Respond(w);
        if (!c.Project->GetPermissions(c.User.get()).DisplayProject) return errors::Respond(UnauthorizedAccess(r), w);

        const store::CommentReader reader{.Project = c.Project.get(), .User = c.User.get()};
        auto comments = commentStore->GetCommentsForTest(*c.Case, &reader);
        if (!comments.Ok()) return errors::Handle(comments.Err(), w, r);
        ShowCase(c.Project, c.Case, std::move(*comments), w, r, assignees.get());
      };
}

void CreateCaseGet(http::ResponseWriter& w, http::Request& r) {
  ContextEntities c = GetContextEntities(r);
  if (c.Project == nullptr) return c.Err.Respond(w);
  if (!c.Project->GetPermissions(c.User.get()).CreateCase) return errors::Respond(UnauthorizedAccess(r), w);

  context::Context data = context::New();
  data.WithUserInformation(r).With("Project", c.Project);
  RenderProjectPage(
      data, {"tab-project/testcases/new", "modal/teststep-edit", "modal/manage-versions", "modal/delete-pop-up"}, w, r);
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
  WithDuration(data, **version);
  RenderProjectPage(data, {"tab-project/testcases/edit", "modal/teststep-edit", "modal/manage-versions"}, w, r);
}

void HistoryCaseGet(http::ResponseWriter& w, http::Request& r) {
  ContextEntities c = GetContextEntities(r);
  if (c.Project == nullptr || c.Case == nullptr) return c.Err.Respond(w);
  if (!c.Project->GetPermissions(c.User.get()).DisplayProject) return errors::Respond(UnauthorizedAccess(r), w);

  context::Context data = context::New();
  data.WithUserInformation(r).With("Project", c.Project).With("TestCase", c.Case);
  RenderProjectPage(data, {"tab-project/testcases/history"}, w, r);
}

}  // namespace vnx::web::handler::display
