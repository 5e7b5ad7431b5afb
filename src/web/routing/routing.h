#pragma once

// The two routers of the server. The outer router serves the static files,
// the favicon and the projects' files itself, redirects "/" to "/explore"
// and hands every other request to the outer middleware chain: the refusal
// of cross-site changes, the session step, then the application router with
// the application's routes.
//
// Everything is built on the main thread before the server listens and is
// only read afterwards.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "domain/id/id.h"

#include "platform/http/handler.h"
#include "platform/http/server.h"
#include "platform/orm/engine.h"
#include "platform/router/router.h"
#include "web/routing/stores.h"
#include "web/sessions/sessions.h"

namespace vnx::web::routing {

namespace http = vnx::platform::http;
namespace router = vnx::platform::router;

// The routers, built.
struct routerSet {
  std::shared_ptr<const router::Router> outer;
  std::shared_ptr<const router::Router> application;
  // The session step's store, which decides who may send a large body.
  std::shared_ptr<const sessionHandler> session;
  // The outer router as the server's handler.
  http::Handler Handler() const;
  // The server's options for these routers: the routes' body limits (the
  // larger ones for signed-in users) and which of them are quick.
  http::ServerOptions ServerOptions() const;
};

// The site's own first path segments ("explore", "static", "settings", …),
// as the names no user or group may bear: those of the two routers' fixed
// routes, asked at every check, so that a route added to the table is
// reserved at once. The routers are held weakly: they hold the handlers
// that hold this.
class routeSegments final : public domain::id::ReservedNames {
 public:
  routeSegments(std::weak_ptr<const router::Router> outer, std::weak_ptr<const router::Router> application)
      : outer_(std::move(outer)), application_(std::move(application)) {}
  bool Reserved(std::string_view name) const override;

 private:
  std::weak_ptr<const router::Router> outer_;
  std::weak_ptr<const router::Router> application_;
};

// The first path segments of both routers' fixed routes, sorted, once.
std::vector<std::string> FirstPathSegments(const routerSet& routers);
// The same of the route table built over store values without an engine,
// for the operator's tool, which checks names without serving.
std::vector<std::string> RouteTableFirstSegments();

// Initialises the handler module (web/handler/initialize.h), makes the
// session store of the routers, builds the store values on the engine of
// the opened database and both routers, and gives them. A session store
// that cannot be made ends the process.
routerSet InitRouter(const std::shared_ptr<platform::orm::Engine>& engine);

// The routers over the given stores and session store; project files are
// served from `projectFilesFolder`, static files from `staticFolder`.
routerSet newRouters(const storeValues& stores, std::shared_ptr<const sessions::Store> session,
                     const std::filesystem::path& staticFolder, const std::filesystem::path& projectFilesFolder);

// The steps of newRouters.

// The outer middleware chain: cross-site refusal, the removal of spoiled
// session cookies, then the session step.
router::Chain initSession(const std::shared_ptr<const sessionHandler>& session);
// Around the session step: when it refused the request's session cookie (it
// answered without attaching "user"), the answer also deletes the cookie, so
// that the browser is not locked out until the cookie expires.
router::Middleware dropSpoiledCookie(std::shared_ptr<const sessionHandler> session);
// An empty application router with notFound, methodNotAllowed and panic.
std::shared_ptr<router::Router> registerAuthRouter();
// The outer router with the same handlers and its file routes.
std::shared_ptr<router::Router> registerStaticRouter(const router::Chain& outerChain, const storeValues& stores,
                                                     const std::filesystem::path& staticFolder,
                                                     const std::filesystem::path& projectFilesFolder);
// The application routes, in the order of their families; `reserved`
// answers the handlers that name users and groups.
void registerRoutes(router::Router& app, const storeValues& stores,
                    const std::shared_ptr<const sessionHandler>& session,
                    std::shared_ptr<const domain::id::ReservedNames> reserved);

}  // namespace vnx::web::routing
