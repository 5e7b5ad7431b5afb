/*
 * Runs one HTTP server per test suite on a temporary database, and lets tests store projects and
 * cases directly or send requests over a local connection. A request first passes the step that
 * puts the user into its context, then, for pages below a project, the steps that load container,
 * project and case, and at last the handler. Set-up opens the database before it builds the
 * stores, fills in accounts and projects, and starts the server last. The tests of a suite share
 * all this through static pointers, so what one test stores the next one sees.
 */
#pragma once

// The pages of projects and tests over the real server, for the tests of
// the handler modules: a database made by the migrations in a temporary
// folder, the real loading steps and stores, and the routes of project and
// test creation, the dashboard, the test lists and the case pages. Instead
// of the session cookie, the header "X-Test-User" names the signed-in user
// (no header: an anonymous visitor).
//
// Accounts: "ann lee" (owner of every project below), "bob builder" (a
// "Tester" member of "ann lee/Private tests"), "eve nobody" (no member).
// Projects of "ann lee": "Public tests" (public), "Private tests" (private).

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "config/config.h"
#include "domain/project/project.h"
#include "domain/user/user.h"
#include "platform/base/log.h"
#include "platform/http/server.h"
#include "platform/router/router.h"
#include "store/case_sql.h"
#include "store/comment_sql.h"
#include "store/database.h"
#include "store/store_test_support.h"
#include "store/group_sql.h"
#include "store/project_sql.h"
#include "store/protocol_sql.h"
#include "store/sequence_sql.h"
#include "store/task_sql.h"
#include "store/user_sql.h"
#include "web/handler/creation/case.h"
#include "web/handler/creation/project.h"
#include "web/handler/display/case_pages.h"
#include "web/handler/display/dashboard.h"
#include "web/handler/list/test_lists.h"
#include "web/middleware/context.h"
#include "web/middleware/middleware.h"
#include "web/middleware/stores.h"
#include "web/routing/testing_client.h"

namespace vnx::web::handler::testing {

namespace fs = std::filesystem;
namespace http = platform::http;
namespace router = platform::router;
using web::routing::testing::Answer;

inline constexpr const char* kAnn = "ann lee";
inline constexpr const char* kBob = "bob builder";
inline constexpr const char* kEve = "eve nobody";
inline constexpr const char* kPublic = "Public tests";
inline constexpr const char* kPrivate = "Private tests";
inline constexpr const char* kUserHeader = "X-Test-User";

using Headers = std::vector<std::pair<std::string, std::string>>;


// The stores of the routes, on the suite's engine.
struct Stores {
  // SetUpTestSuite fills this record by position, so the order of the fields must match the order
  // there.
  std::shared_ptr<const store::usersSQL> users;
  std::shared_ptr<const store::groupsSQL> groups;
  std::shared_ptr<const store::projectsSQL> projects;
  std::shared_ptr<const store::casesSQL> cases;
  std::shared_ptr<const store::sequencesSQL> sequences;
  std::shared_ptr<const store::protocolsSQL> protocols;
  std::shared_ptr<const store::commentsSql> comments;
};

// Attaches the user the test header names, like the session step does.
inline router::Middleware testUser(std::shared_ptr<const store::usersSQL> users) {
  // The lambda holds its own shared pointer, which keeps the user store alive for as long as the
  // route does.
  return [users](http::ResponseWriter& w, http::Request& r, const router::Next& next) {
    std::shared_ptr<domain::user::User> user;
    if (std::string name(r.Header().Get(kUserHeader)); !name.empty()) {
      auto found = users->Get(domain::id::ActorID(name));
      // An unknown name and a failed lookup both leave the user null, so a mistyped name in a test
      // acts as an anonymous visitor instead of raising an error.
      if (found.Ok() && found->has_value()) user = std::make_shared<domain::user::User>(**found);
    }
    // The key is set for anonymous visitors too, with a null pointer. This step turns nobody away;
    // refusing is left to what follows.
    middleware::AddToContext(r, middleware::kUserKey, std::move(user));
    next(w, r);
  };
}

inline void registerPages(router::Router& app, const Stores& s) {
  router::Chain outer({testUser(s.users)});
  // Each chain builds on the one before: a case page runs the user step, then container and
  // project, then the case. The later steps read the path segments that the patterns below name.
  router::Chain project =
      outer.Extend(router::Chain({middleware::Container(s.users, s.groups), middleware::Project(s.projects)}));
  router::Chain testcase = project.Append(middleware::Testcase(s.cases));

  // This path has no container or project segment, so only the user step runs. One project store
  // fills both fields, for creating the project and for checking its name.
  app.Post("/projects/save", outer.Then(creation::ProjectPost({.projects = s.projects, .projectNames = s.projects})));
  const std::string p = "/:container/:project";
  app.Get(p + "/dashboard/", project.Then(display::DashboardGet({.projects = s.projects,
                                                                          .cases = s.cases,
                                                                          .sequences = s.sequences,
                                                                          .caseProtocols = s.protocols,
                                                                          .sequenceProtocols = s.protocols})));
  app.Get(p + "/testcases/", project.Then(list::CasesGet({.cases = s.cases})));
  app.Get(p + "/testcases/new", project.Then(display::CreateCaseGet));
  app.Post(p + "/testcases/save", project.Then(creation::CasePost({.cases = s.cases, .caseNames = s.cases})));
  // The task store is made in place on the current engine, so the database must be open before the
  // routes are registered.
  app.Get(p + "/testcases/:testcase/",
          testcase.Then(display::ShowCaseGet(
              {.comments = s.comments, .assignees = std::make_shared<const store::taskSQL>(store::engine())})));
  app.Get(p + "/testcases/:testcase/edit", testcase.Then(display::EditCaseGet));
  app.Get(p + "/testcases/:testcase/history", testcase.Then(display::HistoryCaseGet));
  app.Get(p + "/testsequences/", project.Then(list::SequencesGet({.sequences = s.sequences})));
}

// One server per test suite over a fresh database.
class PagesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The process number keeps test programs running at the same time apart, and the suite name
    // separates the suites within one program.
    dir_ = new fs::path(fs::temp_directory_path() /
                        ("vnx-pages-" + std::to_string(::getpid()) + "-" +
                         ::testing::UnitTest::GetInstance()->current_test_suite()->name()));
    // A fatal failure inside the called function only leaves that function. The macro makes it end
    // the set-up too, which would otherwise go on without a database.
    ASSERT_NO_FATAL_FAILURE(store::testing::OpenProcessDatabase(*dir_));
    auto engine = store::engine();
    stores_ = new Stores{std::make_shared<const store::usersSQL>(engine),
                         std::make_shared<const store::groupsSQL>(engine),
                         std::make_shared<const store::projectsSQL>(engine),
                         std::make_shared<const store::casesSQL>(engine),
                         std::make_shared<const store::sequencesSQL>(engine),
                         std::make_shared<const store::protocolsSQL>(engine),
                         std::make_shared<const store::commentsSql>(engine)};
    // The accounts come first, as the projects below name two of them as owner and member.
    for (const char* name : {kAnn, kBob, kEve}) {
      auto added = stores_->users->Add({domain::user::New(name, name, std::string(name) + "@example.org", false),
                                        "correct horse battery"});
      ASSERT_TRUE(added.Ok()) << added.Err().Message();
    }
    AddProject(kPublic, domain::visibility::Visibility::Public);
    // AddProject has already stored this project; the membership is added to the returned copy, so
    // the project has to be saved a second time for the store to know it.
    domain::project::Project priv = AddProject(kPrivate, domain::visibility::Visibility::Private);
    priv.AddMember(domain::id::ActorID(kBob), "Tester");
    ASSERT_TRUE(stores_->projects->Add(priv).Ok());

    app_ = new router::Router();
    registerPages(*app_, *stores_);
    server_ = new http::Server(app_->AsHandler());
    // Port 0 lets the system pick a free port, which the senders below ask for with Port(). Suites
    // therefore never compete for a fixed one.
    ASSERT_TRUE(server_->Listen("127.0.0.1:0").Ok());
    server_->Start();
  }

  static void TearDownTestSuite() {
    // Serving ends before the routes and stores are deleted, so no request can still be using
    // them. The folder goes last, when the stores on its database are gone.
    server_->Stop();
    delete server_;
    delete app_;
    delete stores_;
    fs::remove_all(*dir_);
    delete dir_;
  }

  // The owner is entered as a member explicitly, besides being passed to NewProject. The project
  // is returned so that a caller can change it and store it again. A failure is only recorded,
  // since ASSERT needs a void function.
  static domain::project::Project AddProject(const std::string& name, domain::visibility::Visibility v) {
    domain::project::Project p = domain::project::NewProject(name, domain::id::ActorID(kAnn), "About " + name, v);
    p.AddMember(domain::id::ActorID(kAnn), "Owner");
    auto added = stores_->projects->Add(p);
    EXPECT_TRUE(added.Ok()) << added.Err().Message();
    return p;
  }

  // With a null user the header is left out altogether, which is what makes the visitor anonymous.
  static Headers As(const char* user, Headers more = {}) {
    if (user != nullptr) more.emplace_back(kUserHeader, user);
    return more;
  }
  // The visitor is anonymous unless a user is given, while Post wants the user spelled out. The
  // target is sent as it stands, so blanks in project names have to go through Escaped first.
  static Answer Get(const std::string& target, const char* user = nullptr) {
    return web::routing::testing::Send(server_->Port(), "GET", target, As(user));
  }
  static Answer Post(const std::string& target, const std::string& body, const char* user,
                     const std::string& type = "application/json") {
    return web::routing::testing::Send(server_->Port(), "POST", target, As(user, {{"Content-Type", type}}), body);
  }
  // The body must already be form-encoded; only the content type is set here.
  static Answer PostForm(const std::string& target, const std::string& body, const char* user) {
    return Post(target, body, user, "application/x-www-form-urlencoded");
  }

  // A case of two steps in the project, stored directly.
  static void AddCase(const std::string& project, const std::string& name, int versions = 1,
                      std::vector<domain::project::Label> labels = {}) {
    // The project is looked for under the one owner all projects here have, so only the name is
    // needed.
    domain::id::ProjectID pid = domain::id::NewProjectID(domain::id::ActorID(kAnn), project);
    domain::test::Case c = domain::test::NewTestCase(name, "Checks **" + name + "**", {}, std::move(labels), {},
                                                     domain::duration::Duration(), pid);
    c.TestCaseVersions.front().Steps = {{"Open the page", "It opens", 1}, {"Press the button", "It works", 2}};
    // The count includes the version NewTestCase made: 1 skips the loop, 3 adds versions 2 and 3.
    // Each is a copy with a new number, message and description, so the steps are the same in all
    // of them.
    for (int v = 2; v <= versions; ++v) {
      domain::test::CaseVersion next = c.TestCaseVersions.front();
      next.VersionNr = v;
      next.Message = "Change " + std::to_string(v);
      next.Description = "Version " + std::to_string(v) + " of " + name;
      c.AddVersion(next);
    }
    auto added = stores_->cases->Add(c);
    // Ends only this helper; the calling test runs on with the failure recorded.
    ASSERT_TRUE(added.Ok()) << added.Err().Message();
  }

  static fs::path* dir_;
  static Stores* stores_;
  static router::Router* app_;
  static http::Server* server_;
};

// Being inline, these definitions can be included by several source files of one program without
// clashing. Suites run one after another, so each set-up can reuse the same pointers.
inline fs::path* PagesTest::dir_ = nullptr;
inline Stores* PagesTest::stores_ = nullptr;
inline router::Router* PagesTest::app_ = nullptr;
inline http::Server* PagesTest::server_ = nullptr;

// The target of a path with blanks and other characters escaped, as a
// browser sends it.
inline std::string Escaped(std::string_view path) {
  std::string out;
  // The characters are read as unsigned: a negative char would be undefined for isalnum and would
  // give a negative index into the digits below.
  for (unsigned char ch : path) {
    // The characters "?", "=" and "&" pass so that a query can be part of the argument. "%" does
    // not, so a path must not be escaped twice: "%20" would become "%2520".
    if (std::isalnum(ch) || ch == '/' || ch == '-' || ch == '_' || ch == '.' || ch == '~' || ch == '?' ||
        ch == '=' || ch == '&') {
      out += static_cast<char>(ch);
    } else {
      static const char* hex = "0123456789ABCDEF";
      out += '%';
      // The upper and lower four bits give one digit each: a blank is 0x20 and becomes "%20". A
      // character of several UTF-8 bytes is escaped byte by byte, so "ü" becomes "%C3%BC".
      out += hex[ch >> 4];
      out += hex[ch & 15];
    }
  }
  return out;
}

}  // namespace vnx::web::handler::testing
