#pragma once

// The routers' own handlers: paths without a route, methods a path lacks,
// crashes inside a request, redirects, and the placeholder of the pages
// that are not served yet.

#include <exception>
#include <string>
#include <vector>

#include "platform/http/handler.h"

namespace vnx::web::routing {

namespace http = vnx::platform::http;

// 404 "The page you requested doesn't exist." (page, or dialog for a
// fragment request); nothing is logged.
void notFound(http::ResponseWriter& w, http::Request& r);
// 405 "Method not allowed."; the allowed methods are not named.
void methodNotAllowed(http::ResponseWriter& w, http::Request& r, const std::vector<std::string>& allowed);
// Answers a crash: one that carries an error like a returned error, any
// other with the 500 page "An unexpected error occurred."; the crash and the
// stack go to the log. The server goes on serving.
void panic(http::ResponseWriter& w, http::Request& r, std::exception_ptr crash);

// Redirects to the target with the status. A relative target is resolved
// against the folder of the escaped request path; the target path is cleaned.
http::Handler redirect(std::string target, int status);
// redirect with 303 See Other.
http::Handler defaultRedirect(std::string target);

// The link to the issue tracker that closes many error messages.
std::string issueTrackerLink();

}  // namespace vnx::web::routing
