#include "web/handler/display/case_pages.h"

#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <utility>

#include "domain/modal/modal.h"
#include "platform/base/time.h"
#include "web/context/context.h"
#include "web/errors/errors.h"
#include "web/handler/context_entities.h"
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

constexpr const char* kFullEntry = "header";
constexpr const char* kFragmentEntry = "tab-content";
constexpr const char* kProjectTabs = "tab-project/content-project-tabs";

// The page trees of these pages, by their files. Template files are read
// and parsed once per run and never change afterwards (web/templates), so
// the tree combined from the same files is the same on every view; combining
// it anew took the template cache's lock once per file and copied every set
// on each view. The keys are the handlers' own file lists, so the map stays
// as small as the number of pages. A tree whose files fail to load aborts
// the request before anything is kept, as before.
class PageTrees {
 public:
  templates::LoadedTemplate Get(bool fragment, const templates::Names& files) {
    std::string key = fragment ? "fragment" : "full";
    for (const std::string& name : files) (key += '\n') += name;
    {
      std::shared_lock lock(mu_);
      if (auto it = trees_.find(key); it != trees_.end()) return it->second;
    }
    templates::LoadedTemplate tree =
        fragment ? GetBaseTree().Append(files) : GetNoSideBarTree().Append(files);
    std::unique_lock lock(mu_);
    return trees_.emplace(std::move(key), std::move(tree)).first->second;
  }

 private:
  std::shared_mutex mu_;
  std::unordered_map<std::string, templates::LoadedTemplate> trees_;
};

PageTrees& Trees() {
  static auto* trees = new PageTrees();
  return *trees;
}

// The tree of a page below a project: the full page (the side-bar-less
// frame, the project's tabs, then the files) or the fragment (the files).
void render(const context::Context& data, const templates::Names& fullFiles, const templates::Names& fragmentFiles,
            http::ResponseWriter& w, const http::Request& r) {
  if (httputil::IsFragmentRequest(r)) {
    PrintTmpl(data, Trees().Get(true, fragmentFiles), kFragmentEntry, w, r);
  } else {
    PrintTmpl(data, Trees().Get(false, fullFiles), kFullEntry, w, r);
  }
}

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
  return [commentStore = Require(stores.comments, "ShowCaseGet", "comments")](http::ResponseWriter& w,
                                                                              http::Request& r) {
    ContextEntities c = GetContextEntities(r);
    if (c.Project == nullptr || c.Case == nullptr) return c.Err.Respond(w);
    if (!c.Project->GetPermissions(c.User.get()).DisplayProject) return errors::Respond(UnauthorizedAccess(r), w);

    const store::CommentReader reader{.Project = c.Project.get(), .User = c.User.get()};
    auto comments = commentStore->GetCommentsForTest(*c.Case, &reader);
    if (!comments.Ok()) return errors::Handle(comments.Err(), w, r);
    ShowCase(c.Project, c.Case, std::move(*comments), w, r);
  };
}

void ShowCase(const std::shared_ptr<const domain::project::Project>& project,
              const std::shared_ptr<const test::Case>& testCase, std::vector<domain::comment::Comment> comments,
              http::ResponseWriter& w, const http::Request& r) {
  auto version = GetTestCaseVersion(r, *testCase);
  if (!version.Ok()) return errors::Handle(version.Err(), w, r);

  context::Context data = context::New();
  data.WithUserInformation(r)
      .With("Project", project)
      .With("TestCase", testCase)
      .With("TestCaseVersion", versionOf(testCase, *version));
  withDuration(data, **version);
  data.With("Comments", std::move(comments)).With("DeleteTestCase", domain::modal::TestCaseDeleteMessage);

  render(data,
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
  render(data,
         {kProjectTabs, "modal/teststep-edit", "modal/manage-versions", "modal/delete-pop-up",
          "tab-project/testcases/new"},
         {"tab-project/testcases/new", "modal/teststep-edit", "modal/manage-versions", "modal/delete-pop-up"}, w, r);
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
  render(data, {kProjectTabs, "modal/teststep-edit", "modal/manage-versions", "tab-project/testcases/edit"},
         {"tab-project/testcases/edit", "modal/teststep-edit", "modal/manage-versions"}, w, r);
}

void HistoryCaseGet(http::ResponseWriter& w, http::Request& r) {
  ContextEntities c = GetContextEntities(r);
  if (c.Project == nullptr || c.Case == nullptr) return c.Err.Respond(w);
  if (!c.Project->GetPermissions(c.User.get()).DisplayProject) return errors::Respond(UnauthorizedAccess(r), w);

  context::Context data = context::New();
  data.WithUserInformation(r).With("Project", c.Project).With("TestCase", c.Case);
  render(data, {kProjectTabs, "tab-project/testcases/history"}, {"tab-project/testcases/history"}, w, r);
}

}  // namespace vnx::web::handler::display
