// The whole route table, walked on the real application router.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/router/router.h"
#include "web/routing/routing.h"
#include "web/sessions/sessions.h"

namespace vnx::web::routing {
namespace {

using Kind = platform::router::Match::Kind;

// Checks the application router's table by looking up paths in it, without serving a request. One
// set of routers is built for the whole suite and then only read, so the tests do not depend on
// their order. Most of the walks go through the same list of method, pattern and sample path,
// asking which route answers, whether HEAD works wherever GET does, which routes count as heavy
// and where the other slash form leads. The remaining tests use paths of their own for wrong
// methods, unknown paths, names that collide with fixed segments, and percent-encoding.
struct Route {
  const char* method;
  // Compared as exact text with the pattern of the match, so parameter names and a trailing slash
  // count: "/:container/:project/labels" and the same with a final slash are different routes.
  const char* pattern;  // as the router reports it
  // Has to be in the slash form the route is declared with, because the redirect test flips that
  // slash and expects to be sent back to exactly this path. Parameters are filled with sample
  // values: ann and demo for the project, Login for a case, Smoke for a sequence.
  const char* path;     // a request path it serves
};

// Every application route with a path that reaches it.
const Route kRoutes[] = {
    {"GET", "/about", "/about"},
    {"GET", "/register", "/register"},
    {"POST", "/signin", "/signin"},
    {"POST", "/signout", "/signout"},
    {"POST", "/register", "/register"},
    {"GET", "/explore/", "/explore/"},
    {"GET", "/explore/projects", "/explore/projects"},
    {"GET", "/explore/users", "/explore/users"},
    {"GET", "/explore/groups", "/explore/groups"},
    {"GET", "/explore/*", "/explore/else/where"},
    {"GET", "/settings", "/settings"},
    {"PUT", "/settings", "/settings"},
    {"GET", "/projects/new", "/projects/new"},
    {"POST", "/projects/save", "/projects/save"},
    {"GET", "/:container/:project/", "/ann/demo/"},
    {"GET", "/:container/:project/dashboard/", "/ann/demo/dashboard/"},
    {"GET", "/:container/:project/versions", "/ann/demo/versions"},
    {"POST", "/:container/:project/versions", "/ann/demo/versions"},
    {"GET", "/:container/:project/labels", "/ann/demo/labels"},
    {"POST", "/:container/:project/labels", "/ann/demo/labels"},
    {"GET", "/:container/:project/roles", "/ann/demo/roles"},
    {"GET", "/:container/:project/settings/project", "/ann/demo/settings/project"},
    {"GET", "/:container/:project/settings/project/async/nav", "/ann/demo/settings/project/async/nav"},
    {"GET", "/:container/:project/settings/project/async/tab", "/ann/demo/settings/project/async/tab"},
    {"POST", "/:container/:project/settings/project", "/ann/demo/settings/project"},
    {"DELETE", "/:container/:project/settings/project", "/ann/demo/settings/project"},
    {"POST", "/:container/:project/settings/project/export", "/ann/demo/settings/project/export"},
    {"GET", "/:container/:project/settings/permission", "/ann/demo/settings/permission"},
    {"GET", "/:container/:project/settings/permission/async/nav", "/ann/demo/settings/permission/async/nav"},
    {"GET", "/:container/:project/settings/permission/async/tab", "/ann/demo/settings/permission/async/tab"},
    {"PUT", "/:container/:project/settings/permission/roles", "/ann/demo/settings/permission/roles"},
    {"DELETE", "/:container/:project/settings/permission/roles/delete", "/ann/demo/settings/permission/roles/delete"},
    {"GET", "/:container/:project/members/", "/ann/demo/members/"},
    {"GET", "/:container/:project/members/members/", "/ann/demo/members/members/"},
    {"PUT", "/:container/:project/members/add", "/ann/demo/members/add"},
    {"DELETE", "/:container/:project/members/remove", "/ann/demo/members/remove"},
    {"PATCH", "/:container/:project/members/update", "/ann/demo/members/update"},
    {"PUT", "/:container/:project/comment", "/ann/demo/comment"},
    {"GET", "/:container/:project/testcases/", "/ann/demo/testcases/"},
    {"GET", "/:container/:project/testcases/new", "/ann/demo/testcases/new"},
    {"GET", "/:container/:project/testcases/save", "/ann/demo/testcases/save"},
    {"POST", "/:container/:project/testcases/save", "/ann/demo/testcases/save"},
    {"GET", "/:container/:project/testcases/json", "/ann/demo/testcases/json"},
    {"GET", "/:container/:project/testcases/print", "/ann/demo/testcases/print"},
    {"GET", "/:container/:project/testcases/:testcase/", "/ann/demo/testcases/Login/"},
    {"PUT", "/:container/:project/testcases/:testcase/", "/ann/demo/testcases/Login/"},
    {"DELETE", "/:container/:project/testcases/:testcase/", "/ann/demo/testcases/Login/"},
    {"GET", "/:container/:project/testcases/:testcase/edit", "/ann/demo/testcases/Login/edit"},
    {"GET", "/:container/:project/testcases/:testcase/history", "/ann/demo/testcases/Login/history"},
    {"GET", "/:container/:project/testcases/:testcase/json", "/ann/demo/testcases/Login/json"},
    {"GET", "/:container/:project/testcases/:testcase/print", "/ann/demo/testcases/Login/print"},
    {"POST", "/:container/:project/testcases/:testcase/duplicate", "/ann/demo/testcases/Login/duplicate"},
    {"PUT", "/:container/:project/testcases/:testcase/update", "/ann/demo/testcases/Login/update"},
    {"PUT", "/:container/:project/testcases/:testcase/tester", "/ann/demo/testcases/Login/tester"},
    {"GET", "/:container/:project/testcases/:testcase/execute", "/ann/demo/testcases/Login/execute"},
    {"POST", "/:container/:project/testcases/:testcase/execute", "/ann/demo/testcases/Login/execute"},
    {"POST", "/:container/:project/testcases/:testcase/execute/upload", "/ann/demo/testcases/Login/execute/upload"},
    {"GET", "/:container/:project/testcases/:testcase/labels", "/ann/demo/testcases/Login/labels"},
    {"POST", "/:container/:project/testcases/:testcase/labels", "/ann/demo/testcases/Login/labels"},
    {"GET", "/:container/:project/testsequences/", "/ann/demo/testsequences/"},
    {"GET", "/:container/:project/testsequences/new", "/ann/demo/testsequences/new"},
    {"GET", "/:container/:project/testsequences/save", "/ann/demo/testsequences/save"},
    {"POST", "/:container/:project/testsequences/save", "/ann/demo/testsequences/save"},
    {"GET", "/:container/:project/testsequences/json", "/ann/demo/testsequences/json"},
    {"GET", "/:container/:project/testsequences/info", "/ann/demo/testsequences/info"},
    {"GET", "/:container/:project/testsequences/print", "/ann/demo/testsequences/print"},
    {"GET", "/:container/:project/testsequences/:testsequence/", "/ann/demo/testsequences/Smoke/"},
    {"PUT", "/:container/:project/testsequences/:testsequence/", "/ann/demo/testsequences/Smoke/"},
    {"DELETE", "/:container/:project/testsequences/:testsequence/", "/ann/demo/testsequences/Smoke/"},
    {"GET", "/:container/:project/testsequences/:testsequence/edit", "/ann/demo/testsequences/Smoke/edit"},
    {"GET", "/:container/:project/testsequences/:testsequence/history", "/ann/demo/testsequences/Smoke/history"},
    {"GET", "/:container/:project/testsequences/:testsequence/json", "/ann/demo/testsequences/Smoke/json"},
    {"GET", "/:container/:project/testsequences/:testsequence/print", "/ann/demo/testsequences/Smoke/print"},
    {"PUT", "/:container/:project/testsequences/:testsequence/update", "/ann/demo/testsequences/Smoke/update"},
    {"PUT", "/:container/:project/testsequences/:testsequence/tester", "/ann/demo/testsequences/Smoke/tester"},
    {"GET", "/:container/:project/testsequences/:testsequence/execute", "/ann/demo/testsequences/Smoke/execute"},
    {"POST", "/:container/:project/testsequences/:testsequence/execute", "/ann/demo/testsequences/Smoke/execute"},
    {"GET", "/:container/:project/testsequences/:testsequence/labels", "/ann/demo/testsequences/Smoke/labels"},
    {"POST", "/:container/:project/testsequences/:testsequence/labels", "/ann/demo/testsequences/Smoke/labels"},
    {"GET", "/:container/:project/protocols/", "/ann/demo/protocols/"},
    {"GET", "/:container/:project/protocols/print", "/ann/demo/protocols/print"},
    {"GET", "/:container/:project/protocols/testcases/", "/ann/demo/protocols/testcases/"},
    {"GET", "/:container/:project/protocols/testsequences/", "/ann/demo/protocols/testsequences/"},
    {"GET", "/:container/:project/protocols/testcases/print", "/ann/demo/protocols/testcases/print"},
    {"GET", "/:container/:project/protocols/testsequences/print", "/ann/demo/protocols/testsequences/print"},
    {"GET", "/:container/:project/protocols/testcases/:testcase", "/ann/demo/protocols/testcases/Login"},
    {"GET", "/:container/:project/protocols/testsequences/:testsequence", "/ann/demo/protocols/testsequences/Smoke"},
    {"GET", "/:container/:project/protocols/testcases/:testcase/:protocol", "/ann/demo/protocols/testcases/Login/3"},
    {"GET", "/:container/:project/protocols/testsequences/:testsequence/:protocol",
     "/ann/demo/protocols/testsequences/Smoke/3"},
    {"POST", "/:container/:project/protocols/testcases/:testcase/:protocol/pdf",
     "/ann/demo/protocols/testcases/Login/3/pdf"},
    {"POST", "/:container/:project/protocols/testsequences/:testsequence/:protocol/pdf",
     "/ann/demo/protocols/testsequences/Smoke/3/pdf"},
    {"GET", "/groups/new", "/groups/new"},
    {"POST", "/groups/save", "/groups/save"},
    {"GET", "/dashboard/tasks/opened", "/dashboard/tasks/opened"},
    {"GET", "/dashboard/tasks/closed", "/dashboard/tasks/closed"},
    {"PUT", "/dashboard/tasks/opened", "/dashboard/tasks/opened"},
    {"GET", "/dashboard/tasks/opened/async", "/dashboard/tasks/opened/async"},
    {"GET", "/dashboard/tasks/closed/async", "/dashboard/tasks/closed/async"},
    {"POST", "/markdown", "/markdown"},
    {"POST", "/sanitize", "/sanitize"},
};

// Works on the application router alone. What newRouters puts on the outer router, such as the
// static files, the project files, the redirect of "/" and the session chain, is not passed
// through by these lookups.
class RouteTable : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, since building the table registers all its
  // routes and the tests only look things up in it.
  static void SetUpTestSuite() {
    auto cookies = sessions::NewCookieStore();
    // A failed ASSERT returns from this function at once, which leaves routers_ null; the delete
    // in the teardown does nothing with a null pointer.
    ASSERT_TRUE(cookies.Ok());
    // The table only needs the store values to exist: no route is served.
    routers_ = new routerSet(
        newRouters(newStoreValues(nullptr),
                   std::make_shared<const sessions::Store>(*cookies, nullptr, platform::base::Time::Now()), "static",
                   "data/projects"));
  }
  static void TearDownTestSuite() { delete routers_; }
  // Asks for the match only: the kind of answer, the pattern, the decoded parameters and, for a
  // redirect, the location. The path is given as it would stand in a request, still
  // percent-encoded.
  static platform::router::Match App(const char* method, const std::string& path) {
    return routers_->application->Lookup(method, path);
  }
  // Owned by the suite from its setup to its teardown. It is static because googletest makes a new
  // fixture object for each test, while the table has to outlive them.
  static routerSet* routers_;
};

// A static data member that is not inline needs this one definition outside the class. It starts
// null and is set by SetUpTestSuite.
routerSet* RouteTable::routers_ = nullptr;

// Each declaration, and the loading steps of each project route against
// the records it needs, is checked as the table is built: a route that
// could never pass a request, or would answer every one 500, stops the
// build of the table here rather than a request at run time.
TEST_F(RouteTable, IsBuiltWithEveryDeclarationAndItsLoadingStepsChecked) {
  auto cookies = sessions::NewCookieStore();
  ASSERT_TRUE(cookies.Ok());
  // Builds a second table, apart from the shared one, and drops it at once: only the building
  // matters here. A declaration that is refused with an exception is thus reported under this
  // test's name.
  EXPECT_NO_THROW(newRouters(newStoreValues(nullptr),
                             std::make_shared<const sessions::Store>(*cookies, nullptr, platform::base::Time::Now()),
                             "static", "data/projects"));
}

TEST_F(RouteTable, HasTheHundredRoutes) {
  // The key is the method together with the pattern, so GET and PUT of "/settings" count as two
  // routes, while an entry listed twice counts once and leaves the total short.
  std::set<std::pair<std::string, std::string>> distinct;
  for (const Route& r : kRoutes) distinct.emplace(r.method, r.pattern);
  // The number is that of kRoutes, so it has to change together with the list when a route is
  // added or removed.
  EXPECT_EQ(distinct.size(), 100u);
}

TEST_F(RouteTable, EveryRouteIsReachedAtItsPath) {
  for (const Route& r : kRoutes) {
    auto m = App(r.method, r.path);
    // Stops the walk at the first path without a handler, as the pattern compared next has a
    // meaning only for a route that was found.
    ASSERT_EQ(m.kind, Kind::kHandler) << r.method << " " << r.path;
    // A handler alone is not enough, since a parameter or wildcard route could take the path
    // instead. "/ann/demo/testcases/new", for example, has to report the fixed route and not
    // ":testcase".
    EXPECT_EQ(m.pattern, r.pattern) << r.method << " " << r.path;
    // The list holds no HEAD entries: the router has to answer HEAD from the GET route. The method
    // is wrapped in a string so that the text is compared and not two pointers.
    if (std::string(r.method) == "GET") {
      EXPECT_EQ(App("HEAD", r.path).kind, Kind::kHandler) << "HEAD " << r.path;
    }
  }
}

// The answers that read or print a whole project run on the heavy
// answers' threads; every other route on the handler threads.
TEST_F(RouteTable, TheHeavyAnswersAreTheRoutesThatReadOrPrintAWholeProject) {
  // Keyed by pattern and not by path, so an entry here has to repeat the spelling in kRoutes
  // exactly. Being heavy belongs to a method and pattern together: the page of a single protocol
  // is not in the set, but the POST that makes its pdf is.
  const std::set<std::pair<std::string, std::string>> heavy = {
      {"GET", "/:container/:project/dashboard/"},
      {"POST", "/:container/:project/settings/project/export"},
      {"GET", "/:container/:project/testcases/"},
      {"GET", "/:container/:project/testcases/json"},
      {"GET", "/:container/:project/testcases/print"},
      {"GET", "/:container/:project/testsequences/"},
      {"GET", "/:container/:project/testsequences/json"},
      {"GET", "/:container/:project/testsequences/print"},
      {"GET", "/:container/:project/protocols/"},
      {"GET", "/:container/:project/protocols/print"},
      {"GET", "/:container/:project/protocols/testcases/"},
      {"GET", "/:container/:project/protocols/testsequences/"},
      {"GET", "/:container/:project/protocols/testcases/:testcase"},
      {"GET", "/:container/:project/protocols/testsequences/:testsequence"},
      {"POST", "/:container/:project/protocols/testcases/:testcase/:protocol/pdf"},
      {"POST", "/:container/:project/protocols/testsequences/:testsequence/:protocol/pdf"},
  };
  // Counts the entries of the set that were met during the walk, for the check after the loop.
  std::size_t found = 0;
  for (const Route& r : kRoutes) {
    const bool declared = heavy.contains({r.method, r.pattern});
    found += declared ? 1 : 0;
    // Checks both directions: a listed route must be heavy and an unlisted one must not be.
    // IsHeavy is the same question that ServerOptions puts to the router for a request, so it is
    // asked with a real path.
    EXPECT_EQ(routers_->application->IsHeavy(r.method, r.path), declared) << r.method << " " << r.path;
  }
  // Catches an entry of the set that matches nothing in kRoutes, for instance after a pattern was
  // renamed. The loop alone would pass over it, because it looks only at routes in the list.
  EXPECT_EQ(found, heavy.size());
}

TEST_F(RouteTable, TheOtherSlashFormRedirects) {
  for (const Route& r : kRoutes) {
    std::string path = r.path;
    std::string pattern = r.pattern;
    // A wildcard takes the rest of the path with or without a final slash, so it has no other form
    // to redirect from.
    if (pattern.ends_with("*")) continue;
    // Removes the final slash or adds one: "/explore/" becomes "/explore", and "/settings" becomes
    // "/settings/". No path in the list is a bare "/", so the result is never empty.
    std::string other = path.ends_with("/") ? path.substr(0, path.size() - 1) : path + "/";
    auto m = App(r.method, other);
    // A fixed route of another method may own the other form (P/testcases/:testcase
    // of DELETE answers on the slash form of its GET and PUT siblings).
    if (m.kind == Kind::kHandler) continue;
    // With no handler of its own, the other form must lead back to the listed path: "/settings/"
    // to "/settings".
    ASSERT_EQ(m.kind, Kind::kRedirect) << r.method << " " << other;
    EXPECT_EQ(m.location, path) << r.method << " " << other;
  }
}

// The walk above passes over another form that has a handler. For deleting a case or a sequence
// this test is stricter: the bare path must redirect, and only the form with the slash may reach
// the handler.
TEST_F(RouteTable, ItemDeletesAnswerOnTheSlashForm) {
  for (const char* item : {"/ann/demo/testcases/Login", "/ann/demo/testsequences/Smoke"}) {
    auto m = App("DELETE", item);
    ASSERT_EQ(m.kind, Kind::kRedirect) << item;
    EXPECT_EQ(m.location, std::string(item) + "/");
    EXPECT_EQ(App("DELETE", std::string(item) + "/").kind, Kind::kHandler);
  }
}

TEST_F(RouteTable, MissingMethodsAre405AndUnknownPaths404) {
  // A path that some route serves under another method gives 405, and a path that no route serves
  // gives 404. PATCH on "members/add" is the first kind, as add is declared for PUT; "/ann" is the
  // second, as the project routes need at least two segments.
  struct Case {
    const char* method;
    const char* path;
    Kind kind;
  } cases[] = {
      {"POST", "/ann/demo/testcases/new", Kind::kMethodNotAllowed},
      {"PATCH", "/ann/demo/members/add", Kind::kMethodNotAllowed},
      {"GET", "/signin", Kind::kMethodNotAllowed},
      {"DELETE", "/settings", Kind::kMethodNotAllowed},
      {"POST", "/explore/projects", Kind::kMethodNotAllowed},
      {"GET", "/ann/demo/nothing-here", Kind::kNotFound},
      {"GET", "/ann/demo/testcases/Login/nothing", Kind::kNotFound},
      {"GET", "/ann", Kind::kNotFound},
      {"GET", "/ann/demo/testcases/Login/edit/more", Kind::kNotFound},
  };
  for (const auto& c : cases) {
    auto m = App(c.method, c.path);
    // The kinds are compared as integers so that a failure prints plain numbers. The location is
    // added to the message to show where an unexpected redirect would have led.
    EXPECT_EQ(int(m.kind), int(c.kind)) << c.method << " " << c.path << " " << m.location;
  }
}

TEST_F(RouteTable, FixedSegmentsWinOverParameters) {
  // A case named json, print or save is not shown by GET: the fixed route is.
  for (const char* name : {"json", "print", "save", "new"}) {
    std::string base = std::string("/ann/demo/testcases/") + name;
    auto m = App("GET", base + "/");
    // The slash form would fit ":testcase/" with the name as its value, yet GET must go to the
    // fixed route: ".../testcases/json/" redirects to ".../testcases/json".
    ASSERT_EQ(m.kind, Kind::kRedirect) << name;
    EXPECT_EQ(m.location, base);
    // Other methods and the sub-pages still reach the case.
    EXPECT_EQ(App("PUT", base + "/").pattern, "/:container/:project/testcases/:testcase/") << name;
    // The fixed route ends at the name, so one more segment makes the name a parameter again:
    // ".../testcases/json/edit" edits the case called json.
    EXPECT_EQ(App("GET", base + "/edit").pattern, "/:container/:project/testcases/:testcase/edit") << name;
  }
  // Checked apart from the loop because info is a fixed name under testsequences only.
  EXPECT_EQ(App("GET", "/ann/demo/testsequences/info/").kind, Kind::kRedirect);
  EXPECT_EQ(App("GET", "/ann/demo/testsequences/info/history").pattern,
            "/:container/:project/testsequences/:testsequence/history");
  // Global fixed paths beat the project prefix.
  EXPECT_EQ(App("GET", "/projects/new").pattern, "/projects/new");
  // The first segment matches a fixed one, but "other" is neither new nor save, so the path is
  // read as a project in the container called projects.
  EXPECT_EQ(App("GET", "/projects/other/").pattern, "/:container/:project/");
  EXPECT_EQ(App("GET", "/explore/projects").pattern, "/explore/projects");
  EXPECT_EQ(App("GET", "/dashboard/tasks/opened").pattern, "/dashboard/tasks/opened");
  // The router must not settle on the fixed "dashboard" after the first segment: "x" is not
  // "tasks", so it has to fall back to the parameters, with dashboard as the container and x as
  // the project.
  EXPECT_EQ(App("GET", "/dashboard/x/dashboard/").pattern, "/:container/:project/dashboard/");
}

TEST_F(RouteTable, ParametersAreDecodedOnce) {
  // The second segment tells one decoding from two: "my%2520demo" becomes "my%20demo" after one
  // pass and would become "my demo" after a second.
  auto m = App("GET", "/ann%20lee/my%2520demo/testcases/L%C3%B6gin/");
  ASSERT_EQ(m.kind, Kind::kHandler);
  // Must hold before the indexing below. The parameters come in the order of the pattern:
  // container, project, testcase.
  ASSERT_EQ(m.params.size(), 3u);
  EXPECT_EQ(m.params[0].second, "ann lee");
  EXPECT_EQ(m.params[1].second, "my%20demo");
  // The two escapes are the UTF-8 bytes of the one letter written as %C3%B6 in the path. A hex
  // escape in a literal runs on through hex digits, and the g after B6 ends it.
  EXPECT_EQ(m.params[2].second, "L\xC3\xB6gin");
}

}  // namespace
}  // namespace vnx::web::routing
