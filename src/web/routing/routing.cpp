#include "web/routing/routing.h"

#include <algorithm>

#include "config/config.h"
#include "platform/base/log.h"
#include "platform/http/file_server.h"
#include "store/database.h"
#include "web/handler/heavy_answers.h"
#include "web/handler/initialize.h"
#include "web/middleware/middleware.h"
#include "web/routing/context_group.h"
#include "web/routing/files.h"
#include "web/routing/handlers.h"
#include "web/routing/clean_input.h"
#include "web/routing/safe_headers.h"
#include "web/routing/same_origin.h"

namespace vnx::web::routing {

namespace base = vnx::platform::base;
namespace fs = std::filesystem;

http::Handler routerSet::Handler() const {
  return withSafeHeaders([outer = outer, application = application](http::ResponseWriter& w, http::Request& r) {
    outer->ServeHTTP(w, r);
  });
}

http::ServerOptions routerSet::ServerOptions() const {
  http::ServerOptions options;
  // Every request that is not a file of the outer router's own reaches the
  // application router, whose routes declare their limits; the file routes
  // take no body and so fall under its default. A route's limit above the
  // default (the routes that take a file) is a signed-in user's only, whose
  // session is checked before the body is read: an anonymous client can
  // make the server hold no more than any route takes.
  options.bodyLimits = [application = application](const http::Request& r) {
    const std::size_t route = application->BodyLimit(r.Method(), r.Path());
    return http::BodyLimits{.bytes = std::min(route, application->DefaultBodyLimit()), .admittedBytes = route};
  };
  options.admitsLargeBody = [session = session](const http::Request& r) {
    if (session == nullptr) return false;
    auto user = session->GetCurrent(r);
    return user.Ok() && user->has_value();
  };
  options.runsInline = [outer = outer](const http::Request& r) { return outer->IsQuick(r.Method(), r.Path()); };
  // The heavy answers are the application's routes that declare it, and
  // only those: their threads are the one bound of how many are built at
  // once (web/handler/heavy_answers.h), shared fairly between clients.
  options.heavy = [application = application](const http::Request& r) {
    return application->IsHeavy(r.Method(), r.Path());
  };
  options.heavyThreads = web::handler::HeavyThreads();
  return options;
}

storeValues newStoreValues(const std::shared_ptr<platform::orm::Engine>& engine) {
  storeValues s;
  s.users = store::GetUserStore(engine);
  s.groups = store::GetGroupStore(engine);
  s.owners = store::GetOwnerStore(engine);
  s.systemSettings = store::GetSystemSettingsStore(engine);
  s.projectLists = store::GetProjectStore(engine);
  s.projects = s.projectLists;
  s.projectFiles = std::make_shared<const store::projectFilesSQL>(engine);
  s.cases = store::GetCaseStore(engine);
  s.sequences = store::GetSequenceStore(engine);
  s.protocols = store::GetProtocolStore(engine);
  s.comments = store::GetCommentStore(engine);
  s.tasks = store::GetTaskStore(engine);
  return s;
}

router::Middleware dropSpoiledCookie(std::shared_ptr<const sessionHandler> session) {
  return [session = std::move(session)](http::ResponseWriter& w, http::Request& r, const router::Next& next) {
    next(w, r);
    // The answer is sent once the chain returns, so the header still counts.
    if (!r.HasValue(middleware::kUserKey) && r.CookieValue(session->Sessions().CookieName())) {
      session->Sessions().DeleteCookie(w);
    }
  };
}

router::Chain initSession(const std::shared_ptr<const sessionHandler>& session) {
  return router::Chain({sameOrigin(), cleanInput(), dropSpoiledCookie(session), middleware::Auth(session)});
}

std::shared_ptr<router::Router> registerAuthRouter() {
  auto r = std::make_shared<router::Router>();
  r->SetNotFound(notFound);
  r->SetMethodNotAllowed(methodNotAllowed);
  r->SetCrashHandler(panic);
  return r;
}

std::shared_ptr<router::Router> registerStaticRouter(const router::Chain& outerChain, const storeValues& stores,
                                                     const fs::path& staticFolder, const fs::path& projectFilesFolder) {
  auto r = registerAuthRouter();
  r->Get("/static/*filepath", http::StripPrefixFileServer("/static/", staticFolder));
  r->Get("/favicon.ico", http::FileServer(staticFolder / "img" / "favicons"));
  // Kept in memory and checked with one look at the disk: never waiting.
  r->SetQuick("GET", "/static/*filepath");
  r->SetQuick("GET", "/favicon.ico");
  // The project files need the user, so they pass the session step too.
  r->Get("/data/projects/*filepath",
         outerChain.Then(
             projectFiles(std::make_shared<const projectFilesSource>(stores.projectFiles), projectFilesFolder)));
  return r;
}

routerSet newRouters(const storeValues& stores, std::shared_ptr<const sessions::Store> session,
                     const fs::path& staticFolder, const fs::path& projectFilesFolder) {
  auto handler = std::make_shared<const sessionHandler>(std::move(session));
  router::Chain outerChain = initSession(handler);
  std::shared_ptr<router::Router> app = registerAuthRouter();
  std::shared_ptr<router::Router> outer = registerStaticRouter(outerChain, stores, staticFolder, projectFilesFolder);
  registerRoutes(*app, stores, handler,
                 std::make_shared<const routeSegments>(std::shared_ptr<const router::Router>(outer),
                                                       std::shared_ptr<const router::Router>(app)));

  std::shared_ptr<const router::Router> application = app;
  http::Handler toApplication =
      outerChain.Then([application](http::ResponseWriter& w, http::Request& r) { application->ServeHTTP(w, r); });
  outer->Get("/", defaultRedirect("/explore"));
  allMethods(*outer, "/*path", toApplication);
  return routerSet{outer, application, handler};
}

bool routeSegments::Reserved(std::string_view name) const {
  for (const auto& weak : {outer_, application_}) {
    auto r = weak.lock();
    if (r == nullptr) continue;
    for (const std::string& segment : r->FirstSegments()) {
      if (segment == name) return true;
    }
  }
  return false;
}

std::vector<std::string> FirstPathSegments(const routerSet& routers) {
  std::vector<std::string> out;
  for (const auto& r : {routers.outer, routers.application}) {
    for (std::string& segment : r->FirstSegments()) out.push_back(std::move(segment));
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::vector<std::string> RouteTableFirstSegments() {
  // The tables need no session store and no files to be built: only their
  // handlers would use them, and none runs here.
  // Nor an engine: the stores are not asked.
  return FirstPathSegments(newRouters(newStoreValues(nullptr), nullptr, {}, {}));
}

routerSet InitRouter(const std::shared_ptr<platform::orm::Engine>& engine) {
  web::handler::Initialize();
  auto session = sessions::NewSessionStore(engine);
  if (!session) base::LogFatalf("Unable to initialise the session management: {}", session.Err().Message());
  fs::path base = config::GetBasePath();
  fs::path projectFiles = fs::path(config::GetConfiguration().DataDir) / "projects";
  WarnAboutMissingPageAssets(base / "static");
  return newRouters(newStoreValues(engine), std::move(*session), base / "static", projectFiles);
}

}  // namespace vnx::web::routing
