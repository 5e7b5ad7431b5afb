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

#include "platform/http/handler.h"
#include "platform/http/server.h"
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

// Initialises the handler module (web/handler/initialize.h) and the session
// management, builds the store values on the database engine (open by then)
// and both routers, and gives them. A session
// store that cannot be made ends the process.
routerSet InitRouter();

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
// The application routes, in the order of their families.
void registerRoutes(router::Router& app, const storeValues& stores, const std::shared_ptr<const sessionHandler>& session);

}  // namespace vnx::web::routing
