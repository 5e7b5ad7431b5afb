#include "web/routing/safe_headers.h"

#include <memory>
#include <utility>

#include "domain/user/user.h"
#include "platform/base/text.h"
#include "platform/http/sniff.h"
#include "web/middleware/context.h"

namespace vnx::web::routing {

namespace base = vnx::platform::base;

namespace {

// The type the answer goes out with: the handler's, or the one the server
// will sniff from the body when the handler set none.
std::string_view contentType(const http::ResponseWriter& w) {
  if (w.Header().Has("Content-Type")) return w.Header().Get("Content-Type");
  if (w.Body().empty()) return {};
  return http::DetectContentType(w.Body());
}

bool isHTML(std::string_view type) {
  type = base::TrimSpace(type.substr(0, type.find(';')));
  return base::EqualFoldAscii(type, "text/html");
}

bool signedIn(const http::Request& r) {
  return middleware::FromContext<domain::user::User>(r, middleware::kUserKey) != nullptr;
}

}  // namespace

void addSafeHeaders(const http::Request& r, http::ResponseWriter& w) {
  w.Header().Set("X-Content-Type-Options", "nosniff");
  w.Header().Set("Referrer-Policy", "same-origin");
  if (isHTML(contentType(w))) {
    // A policy of the handler's own (the project files' sandbox) stays
    // beside the pages' policy: a browser holds an answer to both.
    w.Header().Add("Content-Security-Policy", std::string(kContentSecurityPolicy));
  }
  if (signedIn(r)) w.Header().Set("Cache-Control", "no-store");
}

http::Handler withSafeHeaders(http::Handler next) {
  return [next = std::move(next)](http::ResponseWriter& w, http::Request& r) {
    next(w, r);
    addSafeHeaders(r, w);
  };
}

}  // namespace vnx::web::routing
