// A server for bench/http-load.sh: the page of a test case with 20 steps as
// its signed-in owner sees it, and a static file of exactly the page's size,
// on 127.0.0.1 at a free port that it prints.
//
//   case_page_server <work folder>
//
// GET /static/case.html    the static file
// GET /bench%20owner/Generated/testcases/Case%200000/   the page
//
// The owner is attached to every request as the session step would attach
// the user of a valid cookie.

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "dashboard/generated_project.h"
#include "platform/http/file_server.h"
#include "platform/http/server.h"
#include "platform/http/testing.h"
#include "platform/router/router.h"
#include "store/comment_sql.h"
#include "store/group_sql.h"
#include "store/sequence_sql.h"
#include "store/task_sql.h"
#include "web/handler/display/case_pages.h"
#include "web/handler/route.h"
#include "web/middleware/context.h"
#include "web/middleware/middleware.h"
#include "web/middleware/stores.h"

int main(int argc, char** argv) {
  namespace http = vnx::platform::http;
  namespace router = vnx::platform::router;
  namespace middleware = vnx::web::middleware;
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <work folder>\n", argv[0]);
    return 2;
  }
  auto generated = vnx::bench::Generate(1, 0, 0, 20);
  auto engine = generated->engine;
  auto users = std::make_shared<const vnx::store::usersSQL>(engine);
  auto groups = std::make_shared<const vnx::store::groupsSQL>(engine);
  auto projects = std::make_shared<const vnx::store::projectsSQL>(engine);
  auto cases = std::make_shared<const vnx::store::casesSQL>(engine);
  auto comments = std::make_shared<const vnx::store::commentsSql>(engine);
  auto sequences = std::make_shared<const vnx::store::sequencesSQL>(engine);
  auto tasks = std::make_shared<const vnx::store::taskSQL>(engine);
  auto owner = std::make_shared<vnx::domain::user::User>(generated->owner);

  router::Middleware signedIn = [owner](http::ResponseWriter& w, http::Request& r, const router::Next& next) {
    middleware::AddToContext(r, middleware::kUserKey, std::make_shared<vnx::domain::user::User>(*owner));
    next(w, r);
  };
  router::Chain chain(
      {signedIn, middleware::Container(users, groups), middleware::Project(projects), middleware::Testcase(cases)});
  // As the route table serves the page.
  http::Handler page = chain.Then(vnx::web::handler::Serve(
      {.needs = vnx::web::handler::Records::Case, .may = &vnx::web::handler::Permissions::DisplayProject},
      vnx::web::handler::display::ShowCaseGet({.comments = comments, .holders = sequences, .assignees = tasks})));

  const char* path = "/bench%20owner/Generated/testcases/Case%200000/";
  http::Request first = http::testing::MakeRequest("GET", path);
  first.SetPathValue("container", vnx::bench::kOwner);
  first.SetPathValue("project", vnx::bench::kProject);
  first.SetPathValue("testcase", "Case 0000");
  http::testing::RecordingResponse rendered;
  page(rendered, first);
  if (rendered.Status() != 200) {
    std::fprintf(stderr, "the case page answered %d\n", rendered.Status());
    return 1;
  }
  std::filesystem::path work(argv[1]);
  std::ofstream(work / "case.html", std::ios::binary) << rendered.Body();

  router::Router app;
  app.Get("/static/*filepath", http::StripPrefixFileServer("/static/", work));
  app.Get("/:container/:project/testcases/:testcase/", page);
  // As in the program: the static file is quick, the page is not.
  app.SetQuick("GET", "/static/*filepath");
  http::ServerOptions options;
  options.runsInline = [&app](const http::Request& r) { return app.IsQuick(r.Method(), r.Path()); };
  http::Server server(app.AsHandler(), options);
  if (auto r = server.Listen("127.0.0.1:0"); !r) {
    std::fprintf(stderr, "%s\n", r.Err().Message().c_str());
    return 1;
  }
  std::fprintf(stderr, "page of %zu bytes\n", rendered.Body().size());
  std::printf("%d\n", server.Port());
  std::fflush(stdout);
  server.Run();
}
