#include "web/routing/clean_input.h"

#include <string>
#include <utility>

#include "platform/base/text.h"

namespace vnx::web::routing {

namespace base = vnx::platform::base;

namespace {

bool isFormBody(const http::Request& r) {
  std::string_view type = r.Header().Get("Content-Type");
  type = base::TrimSpace(type.substr(0, type.find(';')));
  return base::EqualFoldAscii(type, "application/x-www-form-urlencoded");
}

// The same request with another query: the request line is the only part
// a request cannot change in place. Values attached by middleware are not
// carried over; the cleaning step runs before any step attaches one.
http::Request withQuery(const http::Request& r, const std::string& query) {
  http::Request out(r.Method(), r.EscapedPath() + "?" + query);
  out.SetProto(r.Proto());
  out.Header() = r.Header();
  out.SetBody(r.Body());
  out.SetRemoteAddress(r.RemoteAddress());
  for (const auto& [name, value] : r.PathValues()) out.SetPathValue(name, value);
  return out;
}

}  // namespace

bool validUtf8Values(const http::Values& values) {
  for (const auto& [key, value] : values.Pairs()) {
    if (!base::ValidUtf8(key) || !base::ValidUtf8(value)) return false;
  }
  return true;
}

std::string cleanQueryString(const http::Values& values) {
  std::string out;
  for (const auto& [key, value] : values.Pairs()) {
    if (!out.empty()) out += '&';
    out += http::QueryEscape(base::ToValidUtf8(key));
    out += '=';
    out += http::QueryEscape(base::ToValidUtf8(value));
  }
  return out;
}

void cleanRequestText(http::Request& r) {
  if (r.HasQuery() && !validUtf8Values(r.Query())) r = withQuery(r, cleanQueryString(r.Query()));
  if (isFormBody(r)) {
    if (!validUtf8Values(r.PostForm())) r.SetBody(cleanQueryString(r.PostForm()));
  } else if (!base::ValidUtf8(r.Body())) {
    r.SetBody(base::ToValidUtf8(r.Body()));
  }
}

router::Middleware cleanInput() {
  return [](http::ResponseWriter& w, http::Request& r, const router::Next& next) {
    cleanRequestText(r);
    next(w, r);
  };
}

}  // namespace vnx::web::routing
