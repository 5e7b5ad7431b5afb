#include "web/routing/routing.h"

#include "config/config.h"
#include "platform/base/log.h"
#include "platform/http/file_server.h"
#include "store/database.h"
#include "web/handler/initialize.h"
#include "web/middleware/middleware.h"
#include "web/routing/context_group.h"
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
  // take no body and so fall under its default.
  options.bodyLimit = [application = application](const http::Request& r) {
    return application->BodyLimit(r.Method(), r.Path());
  };
  options.runsInline = [outer = outer](const http::Request& r) { return outer->IsQuick(r.Method(), r.Path()); };
  return options;
}

storeValues newStoreValues(std::shared_ptr<platform::orm::Engine> engine) {
  storeValues s;
  s.users = std::make_shared<const store::usersSQL>(engine);
  s.groups = std::make_shared<const store::groupsSQL>(engine);
  s.owners = std::make_shared<const store::ownersSQL>(engine);
  s.systemSettings = std::make_shared<const store::systemSettingsSQL>(engine);
  s.projectLists = std::make_shared<const store::projectsSQL>(engine);
  s.projects = s.projectLists;
  s.projectFiles = std::make_shared<const store::projectFilesSQL>(engine);
  s.cases = std::make_shared<const store::casesSQL>(engine);
  s.sequences = std::make_shared<const store::sequencesSQL>(engine);
  s.protocols = std::make_shared<const store::protocolsSQL>(engine);
  s.comments = std::make_shared<const store::commentsSql>(engine);
  s.tasks = std::make_shared<const store::taskSQL>(engine);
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
         outerChain.Then(projectFiles(std::make_shared<const projectFilesSource>(stores.projectFiles), projectFilesFolder)));
  return r;
}

routerSet newRouters(const storeValues& stores, std::shared_ptr<const sessions::Store> session,
                     const fs::path& staticFolder, const fs::path& projectFilesFolder) {
  auto handler = std::make_shared<const sessionHandler>(std::move(session));
  router::Chain outerChain = initSession(handler);
  std::shared_ptr<router::Router> app = registerAuthRouter();
  std::shared_ptr<router::Router> outer = registerStaticRouter(outerChain, stores, staticFolder, projectFilesFolder);
  registerRoutes(*app, stores, handler);

  std::shared_ptr<const router::Router> application = app;
  http::Handler toApplication = outerChain.Then(
      [application](http::ResponseWriter& w, http::Request& r) { application->ServeHTTP(w, r); });
  outer->Get("/", defaultRedirect("/explore"));
  allMethods(*outer, "/*path", toApplication);
  return routerSet{outer, application};
}

routerSet InitRouter() {
  web::handler::Initialize();
  if (auto r = sessions::InitSessionManagement(); !r) {
    base::LogFatalf("Unable to initialise the session management: {}", r.Err().Message());
  }
  fs::path base = config::GetBasePath();
  fs::path projectFiles = fs::path(config::GetConfiguration().DataDir) / "projects";
  return newRouters(newStoreValues(store::engine()), sessions::store(), base / "static", projectFiles);
}

}  // namespace vnx::web::routing
