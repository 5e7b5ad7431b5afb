#pragma once

// Refusal of cross-site requests that change state. The session cookie
// alone would let any other site post forms in a signed-in user's name, so
// a POST, PUT, PATCH or DELETE whose Origin header (or, without one, its
// Referer) names another host than the request's own "Host" is answered 403
// before any handler runs. Requests without either header (tools, tests)
// and the reading methods pass.

#include <string_view>

#include "platform/http/request.h"
#include "platform/router/router.h"

namespace vnx::web::routing {

namespace http = vnx::platform::http;
namespace router = vnx::platform::router;

// Whether the request may go on: a reading method, no Origin and no
// Referer, or one of them naming the request's own host and port.
bool sameOriginRequest(const http::Request& r);

// The middleware step that answers the others 403.
router::Middleware sameOrigin();

}  // namespace vnx::web::routing
