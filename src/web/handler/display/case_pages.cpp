/*
 * Answers the GET requests for one test case: its view, blank form, editor and history. Three of
 * the pages fill a fresh context with the visitor, the project and, where there is one, the case,
 * then hand it with their template names to RenderProjectPage. The view fetches the comments
 * instead and leaves the rendering to ShowCase. A failed lookup returns its error before anything
 * is rendered.
 */
#include "web/handler/display/case_pages.h"

#include <string>
#include <utility>

#include "domain/modal/modal.h"
#include "platform/base/time.h"
#include "web/context/context.h"
#include "web/handler/page_tree.h"
#include "web/handler/project_page.h"
#include "web/handler/test_records.h"
#include "web/handler/version.h"
#include "web/httputil/httputil.h"

namespace vnx::web::handler::display {

namespace base = platform::base;
namespace http = platform::http;
namespace test = domain::test;

namespace {

// Makes a pointer to one version that shares ownership of the whole case, so nothing is copied and
// the case lives as long as the page data holds the version. The version must lie inside this very
// case.
std::shared_ptr<const test::CaseVersion> versionOf(const std::shared_ptr<const test::Case>& c,
                                                   const test::CaseVersion* v) {
  return std::shared_ptr<const test::CaseVersion>(c, v);
}

}  // namespace

Body ShowCaseGet(const Stores& stores) {
  // Require runs when the body is built, not per request. The lambda keeps the shared pointers, so
  // the bare ones passed to ShowCase stay valid through the call.
  return [commentStore = Require(stores.comments, "ShowCaseGet", "comments"),
          holders = Require(stores.holders, "ShowCaseGet", "holders"),
          assignees = Require(stores.assignees, "ShowCaseGet", "assignees")](const Entities& e, http::ResponseWriter& w,
                                                                             http::Request& r) -> Outcome {
    const store::CommentReader reader{.Project = &e.Project(), .User = e.User()};
    auto comments = commentStore->GetCommentsForTest(e.Case(), &reader);
    if (!comments.Ok()) return comments.Err();
    ShowCase(e.Shared().Project, e.Shared().Case, std::move(*comments), w, r,
             {.assignees = assignees.get(), .holders = holders.get()});
    return Answered();
  };
}

Outcome CreateCaseGet(const Entities& e, http::ResponseWriter& w, http::Request& r) {
  context::Context data = context::New();
  data.WithUserInformation(r).With("Project", e.Shared().Project);
  RenderProjectPage(
      data, {"tab-project/testcases/new", "modal/teststep-edit", "modal/manage-versions", "modal/delete-pop-up"}, w, r);
  return Answered();
}

Outcome EditCaseGet(const Entities& e, http::ResponseWriter& w, http::Request& r) {
  std::shared_ptr<const test::Case> testCase = e.Shared().Case;
  auto version = GetLatestTestCaseVersion(r, *testCase);
  if (!version.Ok()) return version.Err();

  context::Context data = context::New();
  data.WithUserInformation(r)
      .With("Project", e.Shared().Project)
      .With("TestCase", testCase)
      .With("TestCaseVersion", versionOf(testCase, *version));
  WithDuration(data, **version);
  RenderProjectPage(data, {"tab-project/testcases/edit", "modal/teststep-edit", "modal/manage-versions"}, w, r);
  return Answered();
}

Outcome HistoryCaseGet(const Entities& e, http::ResponseWriter& w, http::Request& r) {
  context::Context data = context::New();
  data.WithUserInformation(r).With("Project", e.Shared().Project).With("TestCase", e.Shared().Case);
  RenderProjectPage(data, {"tab-project/testcases/history"}, w, r);
  return Answered();
}

}  // namespace vnx::web::handler::display
