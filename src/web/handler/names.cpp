/*
 * Checks names for control characters and builds redirect addresses. SeeOther passes the request's
 * decoded path to ResolveAgainstPath, which works on decoded text throughout and encodes only at
 * the end.
 */
#include "web/handler/names.h"

#include <string>
#include <vector>

#include "domain/id/bad_request.h"
#include "platform/router/router.h"
#include "web/slugs/slugs.h"

namespace vnx::web::handler {

namespace base = platform::base;
namespace http = platform::http;

namespace {
constexpr const char* kInvalidNameTitle = "Invalid name";
constexpr const char* kControlCharacterMessage =
    "The given name contains a control character (such as a line break). Please remove it";
constexpr const char* kControlCharacterLog = "The client sent a name that contains a control character.";
}  // namespace

base::Result<void> RefuseControlCharacters(std::string_view name, std::source_location caller) {
  for (char c : name) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and UTF-8
    // letters would be refused.
    if (static_cast<unsigned char>(c) < 0x20) {
      return domain::id::BadRequest(kInvalidNameTitle, kControlCharacterMessage, kControlCharacterLog, caller);
    }
  }
  return base::Success();
}

std::string ResolveAgainstPath(std::string_view target, std::string_view decodedPath) {
  std::string_view query;
  // The query is cut off first so that cleaning and encoding cannot alter it. For "../x?q=1" on
  // "/a b/list/new", the path becomes "/a b/list/../x", then "/a b/x", then "/a%20b/x?q=1".
  if (std::size_t q = target.find('?'); q != std::string_view::npos) {
    query = target.substr(q);
    target = target.substr(0, q);
  }
  std::string path;
  if (target.starts_with('/')) {
    path = std::string(target);
  } else {
    std::size_t last = decodedPath.rfind('/');
    path = last == std::string_view::npos ? "/" : std::string(decodedPath.substr(0, last + 1));
    path += target;
  }
  std::string cleaned = platform::router::CleanPath(path, /*keepTrailingSlash=*/true);

  std::string out = slugs::URLEncodePath(cleaned);
  out += query;
  return out;
}

void SeeOther(http::ResponseWriter& w, const http::Request& r, std::string_view target) {
  w.Header().Set("Location", ResolveAgainstPath(target, r.Path()));
  w.WriteHeader(http::kStatusSeeOther);
}

}  // namespace vnx::web::handler
