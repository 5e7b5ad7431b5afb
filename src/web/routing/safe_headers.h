#pragma once

// The headers that tell the browser how far to trust an answer, set in one
// place for every answer the server gives, so that no handler can forget
// them:
//
//   every answer      X-Content-Type-Options: nosniff, Referrer-Policy: same-origin
//   HTML answers      Content-Security-Policy (kContentSecurityPolicy), beside
//                     any policy the handler set (which is kept)
//   a signed-in user  Cache-Control: no-store (pages and JSON hold what only
//                     this user may see; a shared or back-button cache must
//                     not show it to the next person at the machine)
//
// The policy lets the pages run only the scripts, styles, fonts and images
// the server itself serves: no inline script or style, no plug-ins, no
// framing by other sites and no <base> that could redirect relative links.
// Images may also be data URLs (uploads shown before they are stored).

#include <string_view>

#include "platform/http/handler.h"
#include "platform/http/request.h"
#include "platform/http/response.h"

namespace vnx::web::routing {

namespace http = vnx::platform::http;

inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; font-src 'self'; "
    "connect-src 'self'; form-action 'self'; object-src 'none'; frame-ancestors 'none'; base-uri 'none'";

// Adds the headers to the finished answer of the request (which the
// session step may have marked with its user).
void addSafeHeaders(const http::Request& r, http::ResponseWriter& w);

// The handler followed by addSafeHeaders.
http::Handler withSafeHeaders(http::Handler next);

}  // namespace vnx::web::routing
