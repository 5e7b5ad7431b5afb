#include "platform/router/router.h"

#include <cstddef>
#include <limits>

#include <gtest/gtest.h>

#include "platform/base/abort.h"
#include "platform/base/log.h"
#include "platform/http/testing.h"
#include "platform/router/routes_test_table.h"

namespace vnx::platform::router {
namespace {

using http::testing::MakeRequest;
using http::testing::RecordingResponse;

class RouterTable : public ::testing::Test {
 protected:
  void SetUp() override {
    routes_ = testing::RegisterApplicationRoutes(router_);
    router_.SetNotFound([](ResponseWriter& w, Request&) {
      w.WriteHeader(404);
      w.Write("not found");
    });
    router_.SetMethodNotAllowed([](ResponseWriter& w, Request&, const std::vector<std::string>&) {
      w.WriteHeader(405);
      w.Write("not allowed");
    });
  }

  RecordingResponse Serve(const std::string& method, const std::string& target) {
    Request r = MakeRequest(method, target);
    RecordingResponse w;
    router_.ServeHTTP(w, r);
    lastRequest_ = std::move(r);
    return w;
  }

  Router router_;
  int routes_ = 0;
  Request lastRequest_;
};

struct Case {
  const char* method;
  const char* target;
  int status;
  // 200: the route's "<METHOD> <pattern>"; 301: the Location.
  const char* expect;
};

TEST_F(RouterTable, AnswersAsClientsExpect) {
  EXPECT_GE(routes_, 100);
  const Case cases[] = {
      // Fixed routes and parameters.
      {"GET", "/about", 200, "GET /about"},
      {"POST", "/register", 200, "POST /register"},
      {"GET", "/register", 200, "GET /register"},
      {"GET", "/explore/", 200, "GET /explore/"},
      {"GET", "/explore/projects", 200, "GET /explore/projects"},
      {"GET", "/alice/demo/", 200, "GET /:container/:project/"},
      {"GET", "/alice/demo/dashboard/", 200, "GET /:container/:project/dashboard/"},
      {"GET", "/alice/demo/testcases/login/", 200, "GET /:container/:project/testcases/:testcase/"},
      {"GET", "/alice/demo/testcases/login/edit", 200, "GET /:container/:project/testcases/:testcase/edit"},
      {"POST", "/alice/demo/testcases/login/execute/upload", 200,
       "POST /:container/:project/testcases/:testcase/execute/upload"},
      {"GET", "/alice/demo/protocols/testcases/login/3", 200,
       "GET /:container/:project/protocols/testcases/:testcase/:protocol"},
      {"POST", "/alice/demo/protocols/testsequences/s/3/pdf", 200,
       "POST /:container/:project/protocols/testsequences/:testsequence/:protocol/pdf"},
      {"GET", "/alice/demo/members/members/", 200, "GET /:container/:project/members/members/"},
      {"PATCH", "/alice/demo/members/update", 200, "PATCH /:container/:project/members/update"},
      {"DELETE", "/alice/demo/settings/permission/roles/delete", 200,
       "DELETE /:container/:project/settings/permission/roles/delete"},
      // A fixed segment wins for its method ...
      {"GET", "/alice/demo/testcases/json", 200, "GET /:container/:project/testcases/json"},
      {"GET", "/alice/demo/testsequences/info", 200, "GET /:container/:project/testsequences/info"},
      {"GET", "/dashboard/tasks/opened", 200, "GET /dashboard/tasks/opened"},
      {"GET", "/projects/new", 200, "GET /projects/new"},
      {"GET", "/alice/demo/protocols/testcases/print", 200, "GET /:container/:project/protocols/testcases/print"},
      // ... and the parameter branch serves where the fixed one has no route.
      {"PUT", "/alice/demo/testcases/json/", 200, "PUT /:container/:project/testcases/:testcase/"},
      {"GET", "/alice/demo/testcases/json/edit", 200, "GET /:container/:project/testcases/:testcase/edit"},
      {"GET", "/alice/demo/testcases/save/history", 200, "GET /:container/:project/testcases/:testcase/history"},
      {"GET", "/dashboard/tasks/", 200, "GET /:container/:project/"},
      {"GET", "/projects/demo/testcases/", 200, "GET /:container/:project/testcases/"},
      {"GET", "/explore/x/dashboard/", 200, "GET /explore/*"},
      {"PUT", "/explore/x/comment", 200, "PUT /:container/:project/comment"},
      {"PUT", "/about/x/comment", 200, "PUT /:container/:project/comment"},
      // The page of a case named like a fixed route goes to that route.
      {"GET", "/alice/demo/testcases/json/", 301, "/alice/demo/testcases/json"},
      // Trailing slash: the form belongs to the path, for every method.
      {"GET", "/alice/demo/testcases/login", 301, "/alice/demo/testcases/login/"},
      {"DELETE", "/alice/demo/testcases/login", 301, "/alice/demo/testcases/login/"},
      {"DELETE", "/alice/demo/testcases/login/", 200, "DELETE /:container/:project/testcases/:testcase"},
      {"DELETE", "/alice/demo/testsequences/s/", 200, "DELETE /:container/:project/testsequences/:testsequence"},
      {"GET", "/alice/demo/dashboard", 301, "/alice/demo/dashboard/"},
      {"GET", "/alice/demo", 301, "/alice/demo/"},
      {"GET", "/explore/projects/", 301, "/explore/projects"},
      {"POST", "/signin/", 301, "/signin"},
      {"PUT", "/settings/?a=1", 301, "/settings?a=1"},
      {"GET", "/alice/demo/testcases?fragment=true", 301, "/alice/demo/testcases/?fragment=true"},
      {"GET", "/a%20b/demo/testcases/login?x=%20", 301, "/a%20b/demo/testcases/login/?x=%20"},
      // Cleaning.
      {"GET", "//explore/projects", 301, "/explore/projects"},
      {"GET", "/explore/./projects", 301, "/explore/projects"},
      {"POST", "/x/../signin", 301, "/signin"},
      {"GET", "/alice//demo/dashboard/", 301, "/alice/demo/dashboard"},
      {"GET", "/alice/demo/testcases/login/..", 301, "/alice/demo/testcases"},
      {"GET", "/alice/demo/%2e%2e/about?q=1", 301, "/alice/about?q=1"},
      {"GET", "/about//", 301, "/about"},
      {"GET", "//", 404, "not found"},
      // Empty parameter segments never match.
      {"GET", "//evil.example/", 404, "not found"},
      {"GET", "//evil.example/x/", 301, "/evil.example/x"},
      {"GET", "/explore/../static/x", 301, "/static/x"},
      {"GET", "/alice//", 404, "not found"},
      // Catch-alls match with and without the slash and are never redirected.
      {"GET", "/explore/anything", 200, "GET /explore/*"},
      {"GET", "/explore/anything/", 200, "GET /explore/*"},
      {"GET", "/explore/a/b/c", 200, "GET /explore/*"},
      // HEAD by GET; 404 and 405.
      {"HEAD", "/alice/demo/testcases/login/", 200, "GET /:container/:project/testcases/:testcase/"},
      {"HEAD", "/alice/demo/testcases/login", 301, "/alice/demo/testcases/login/"},
      {"OPTIONS", "/alice/demo/testcases/login/", 405, "not allowed"},
      {"POST", "/about", 405, "not allowed"},
      {"DELETE", "/alice/demo/testcases/", 405, "not allowed"},
      {"BREW", "/explore/projects", 405, "not allowed"},
      {"GET", "/signin", 405, "not allowed"},
      {"GET", "/alice/demo/nothing/here", 404, "not found"},
      {"GET", "/unknown/x/y/z", 404, "not found"},
      {"GET", "/alice/demo/protocols/testcases/login/3/pdf", 405, "not allowed"},
      {"GET", "/", 404, "not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.target);
    auto w = Serve(c.method, c.target);
    EXPECT_EQ(w.Status(), c.status);
    if (c.status == 301) {
      EXPECT_EQ(w.HeaderValue("Location"), c.expect);
    } else {
      EXPECT_EQ(w.Body(), c.expect);
    }
  }
}

TEST_F(RouterTable, DecodesEachParameterOnce) {
  auto w = Serve("GET", "/a%20b/pro%2525ject/protocols/testcases/c%3Fd/7");
  EXPECT_EQ(w.Status(), 200);
  EXPECT_EQ(lastRequest_.PathValue("container"), "a b");
  EXPECT_EQ(lastRequest_.PathValue("project"), "pro%25ject");
  EXPECT_EQ(lastRequest_.PathValue("testcase"), "c?d");
  EXPECT_EQ(lastRequest_.PathValue("protocol"), "7");
}

TEST_F(RouterTable, LookupReportsAllowedMethods) {
  Match m = router_.Lookup("POST", "/about");
  ASSERT_EQ(m.kind, Match::Kind::kMethodNotAllowed);
  EXPECT_EQ(m.allowedMethods, (std::vector<std::string>{"GET", "HEAD"}));
}

TEST(Router, CatchAllTakesTheRestOfTheDecodedPath) {
  Router r;
  r.Get("/static/*filepath", [](ResponseWriter& w, Request& req) { w.Write("[" + req.PathValue("filepath") + "]"); });
  r.Get("/", [](ResponseWriter& w, Request&) { w.Write("root"); });
  r.Handle("GET", "/*", [](ResponseWriter& w, Request& req) { w.Write("outer " + req.PathValue("")); });
  r.Post("/*", [](ResponseWriter& w, Request&) { w.Write("outer post"); });
  auto serve = [&](const char* method, const char* target) {
    Request req = MakeRequest(method, target);
    RecordingResponse w;
    r.ServeHTTP(w, req);
    return w.Body();
  };
  EXPECT_EQ(serve("GET", "/static/css/a%20b.css"), "[css/a b.css]");
  EXPECT_EQ(serve("GET", "/static/img/"), "[img/]");
  EXPECT_EQ(serve("GET", "/static/"), "[]");
  // Dot segments are cleaned before a catch-all could see them.
  EXPECT_EQ(serve("GET", "/static/../x"), "<a href=\"/x\">Moved Permanently</a>.\n\n");
  EXPECT_EQ(serve("GET", "/"), "root");
  EXPECT_EQ(serve("HEAD", "/"), "root");
  EXPECT_EQ(serve("GET", "/explore/x/"), "outer explore/x/");
  EXPECT_EQ(serve("POST", "/"), "outer post");
}

TEST(Router, CrashesGoToTheCrashHandlerWithAFreshAnswer) {
  Router r;
  r.Get("/error", [](ResponseWriter& w, Request&) {
    w.Write("half a page");
    throw base::AbortWithError(base::Error("broken template"));
  });
  r.Get("/text", [](ResponseWriter&, Request&) { throw base::AbortWithValue("odd"); });
  r.Get("/other", [](ResponseWriter&, Request&) { throw 7; });
  r.SetCrashHandler([](ResponseWriter& w, Request&, std::exception_ptr e) {
    w.WriteHeader(500);
    try {
      std::rethrow_exception(e);
    } catch (const base::AbortWithError& a) {
      w.Write("error: " + a.Err().Message());
    } catch (const base::Abort& a) {
      w.Write("value: " + a.Text());
    } catch (...) {
      w.Write("unknown");
    }
  });
  for (auto [target, body] : {std::pair{"/error", "error: broken template"}, std::pair{"/text", "value: odd"},
                              std::pair{"/other", "unknown"}}) {
    Request req = MakeRequest("GET", target);
    RecordingResponse w;
    r.ServeHTTP(w, req);
    EXPECT_EQ(w.Status(), 500);
    EXPECT_EQ(w.Body(), body);
  }
}

TEST(Router, AFailingCrashHandlerStillGivesA500) {
  Router r;
  r.Get("/", [](ResponseWriter&, Request&) { throw std::runtime_error("first"); });
  r.SetCrashHandler([](ResponseWriter&, Request&, std::exception_ptr) { throw std::runtime_error("second"); });
  base::ScopedLogCapture log;
  Request req = MakeRequest("GET", "/");
  RecordingResponse w;
  r.ServeHTTP(w, req);
  EXPECT_EQ(w.Status(), 500);
}

TEST(Router, BodyLimitsAreTheRoutesOwnOrTheDefault) {
  Router r;
  Handler ok = [](ResponseWriter&, Request&) {};
  r.Post("/projects/save", ok);
  r.Get("/projects/save", ok);
  r.Post("/:container/:project/testcases/:testcase/execute/upload", ok);
  r.Post("/:container/:project/testcases/:testcase/execute", ok);
  r.Get("/:container/:project/testcases/:testcase/", ok);
  r.Get("/static/*filepath", ok);
  EXPECT_EQ(r.BodyLimit("POST", "/projects/save"), std::numeric_limits<std::size_t>::max());
  r.SetDefaultBodyLimit(4);
  r.SetBodyLimit("POST", "/projects/save", 64);
  r.NewGroup("/:container/:project/testcases/:testcase").SetBodyLimit("POST", "/execute/upload", 64);
  const struct {
    const char* method;
    const char* path;
    std::size_t limit;
  } cases[] = {
      {"POST", "/projects/save", 64},
      {"GET", "/projects/save", 4},
      {"PUT", "/projects/save", 4},                       // no such route
      {"POST", "/projects/save/", 4},                     // redirected
      {"POST", "/a/b/testcases/c d/execute/upload", 64},  // decoded parameters
      {"POST", "/a/b/testcases/c/execute", 4},
      {"POST", "/a/b/testcases/c/execute/upload/x", 4},
      {"POST", "/static/x", 4},
      {"POST", "", 4},
      {"POST", "relative", 4},
      {"POST", "//projects/save", 4},
  };
  for (const auto& c : cases) EXPECT_EQ(r.BodyLimit(c.method, c.path), c.limit) << c.method << " " << c.path;
}

TEST(Router, QuickRoutesAreTheDeclaredOnes) {
  Router r;
  Handler ok = [](ResponseWriter&, Request&) {};
  r.Get("/static/*filepath", ok);
  r.Post("/static/*filepath", ok);
  r.Get("/favicon.ico", ok);
  r.Get("/page/", ok);
  r.SetQuick("GET", "/static/*filepath");
  r.SetQuick("GET", "/favicon.ico");
  const struct {
    const char* method;
    const char* path;
    bool quick;
  } cases[] = {
      {"GET", "/static/css/a.css", true}, {"HEAD", "/static/css/a.css", true},
      {"GET", "/favicon.ico", true},      {"POST", "/static/css/a.css", false},
      {"GET", "/page/", false},           {"GET", "/page", false},
      {"GET", "/favicon.ico/", false},    {"GET", "/static/../page/", false},
      {"GET", "/nothing", false},
  };
  for (const auto& c : cases) EXPECT_EQ(r.IsQuick(c.method, c.path), c.quick) << c.method << " " << c.path;
}

TEST(Router, HeavyRoutesAreTheDeclaredOnesApartFromTheQuick) {
  Router r;
  Handler ok = [](ResponseWriter&, Request&) {};
  r.Get("/:owner/:project/dashboard/", ok);
  r.Post("/:owner/:project/dashboard/", ok);
  r.Get("/:owner/:project/testcases/json", ok);
  r.Get("/:owner/:project/testcases/:case/", ok);
  r.Get("/static/*filepath", ok);
  r.SetHeavy("GET", "/:owner/:project/dashboard/");
  r.SetHeavy("GET", "/:owner/:project/testcases/json");
  r.SetQuick("GET", "/static/*filepath");
  const struct {
    const char* method;
    const char* path;
    bool heavy;
  } cases[] = {
      {"GET", "/ann/demo/dashboard/", true},
      {"HEAD", "/ann/demo/dashboard/", true},
      {"POST", "/ann/demo/dashboard/", false},
      {"GET", "/ann/demo/dashboard", false},  // redirected
      {"GET", "/ann/demo/testcases/json", true},
      {"GET", "/ann/demo/testcases/json/", false},
      {"GET", "/ann/demo/testcases/a/", false},
      {"GET", "/static/a.css", false},
      {"GET", "/nothing", false},
  };
  for (const auto& c : cases) EXPECT_EQ(r.IsHeavy(c.method, c.path), c.heavy) << c.method << " " << c.path;
  EXPECT_FALSE(r.IsQuick("GET", "/ann/demo/dashboard/"));
}

TEST(RouterDeathTest, ConflictingRoutesEndStartUp) {
  EXPECT_DEATH(
      {
        Router r;
        r.Get("/:a/x", [](ResponseWriter&, Request&) {});
        r.Get("/:b/y", [](ResponseWriter&, Request&) {});
      },
      "conflicts");
  EXPECT_DEATH(
      {
        Router r;
        r.Get("/a", [](ResponseWriter&, Request&) {});
        r.Get("/a/", [](ResponseWriter&, Request&) {});
      },
      "registered twice");
  EXPECT_DEATH({ Router().Get("/a//b", [](ResponseWriter&, Request&) {}); }, "empty segment");
  EXPECT_DEATH(
      {
        Router r;
        r.Get("/a", [](ResponseWriter&, Request&) {});
        r.SetBodyLimit("POST", "/a", 1);
      },
      "not registered");
}

TEST(Chain, RunsStepsInOrderAndLetsOneEndTheRequest) {
  std::string trace;
  Chain chain = Chain()
                    .Append([&](ResponseWriter& w, Request& r, const Next& next) {
                      trace += "a";
                      r.SetValue("user", std::string("alice"));
                      next(w, r);
                      trace += "A";
                    })
                    .Append([&](ResponseWriter& w, Request& r, const Next& next) {
                      trace += "b";
                      if (r.Path() == "/stop") {
                        w.WriteHeader(403);
                        return;
                      }
                      next(w, r);
                    });
  Handler h = chain.Then([&](ResponseWriter& w, Request& r) {
    trace += "h";
    w.Write(*r.Value<std::string>("user"));
  });
  Request go = MakeRequest("GET", "/go");
  RecordingResponse w1;
  h(w1, go);
  EXPECT_EQ(trace, "abhA");
  EXPECT_EQ(w1.Body(), "alice");
  trace.clear();
  Request stop = MakeRequest("GET", "/stop");
  RecordingResponse w2;
  h(w2, stop);
  EXPECT_EQ(trace, "abA");
  EXPECT_EQ(w2.Status(), 403);
  EXPECT_EQ(chain.Extend(chain).Size(), 4u);
}

struct RedirectCase {
  const char* target;
  const char* requestPath;
  const char* location;
};

TEST(Redirect, ResolvesAndCleansTargets) {
  const RedirectCase cases[] = {
      {"projects", "/explore/", "/explore/projects"},
      {"projects", "/explore/anything", "/explore/projects"},
      {"../", "/a/b/testcases/save", "/a/b/"},
      {"dashboard", "/a/b/", "/a/b/dashboard"},
      {"dashboard", "/my%20user/pro%20ject/", "/my%20user/pro%20ject/dashboard"},
      {"", "/a/b/c", "/a/b/"},
      {"", "", "/"},
      {"/explore", "/", "/explore"},
      {"../../testcases?fragment=true", "/a/b/testcases/x/", "/a/b/testcases?fragment=true"},
      {"/a//b/./c/", "/", "/a/b/c/"},
      {"/..//evil.example", "/", "/evil.example"},
      {"https://example.com/a/../b", "/", "https://example.com/a/../b"},
      {"%zz", "/a/", "%zz"},  // does not parse: sent as it is
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ResolveRedirect(c.target, c.requestPath), c.location) << c.target << " from " << c.requestPath;
  }
}

TEST(Redirect, WritesStatusLocationAndALinkForGet) {
  Handler h = Redirect("projects?a=%3Cb%3E&c=d", 303);
  Request get = MakeRequest("GET", "/explore/");
  RecordingResponse w;
  h(w, get);
  EXPECT_EQ(w.Status(), 303);
  EXPECT_EQ(w.HeaderValue("Location"), "/explore/projects?a=%3Cb%3E&c=d");
  EXPECT_NE(w.Body().find("<a href=\"/explore/projects?a=%3Cb%3E&amp;c=d\">See Other</a>"), std::string::npos);
  Request post = MakeRequest("POST", "/explore/");
  RecordingResponse w2;
  h(w2, post);
  EXPECT_TRUE(w2.Body().empty());
}

TEST(CleanPath, FollowsTheUsualRules) {
  EXPECT_EQ(CleanPath(""), "/");
  EXPECT_EQ(CleanPath("/a/b/../../.."), "/");
  EXPECT_EQ(CleanPath("//a/./b//c/"), "/a/b/c");
  EXPECT_EQ(CleanPath("//a/./b//c/", true), "/a/b/c/");
}

TEST(RouterFirstSegments, NamesTheFixedFirstSegmentsOnly) {
  Handler ok = [](ResponseWriter&, Request&) {};
  Router r;
  r.Get("/", ok);
  r.Get("/explore/projects", ok);
  r.Get("/explore/users", ok);
  r.Get("/static/*filepath", ok);
  r.Get("/:container/:project/", ok);
  r.Post("/signin", ok);
  r.NewGroup("/groups").Get("/new", ok);
  EXPECT_EQ(r.FirstSegments(), (std::vector<std::string>{"explore", "static", "signin", "groups"}));
}

}  // namespace
}  // namespace vnx::platform::router
