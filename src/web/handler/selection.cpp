#include "web/handler/selection.h"

#include <optional>

#include "platform/base/text.h"
#include "platform/http/values.h"

namespace vnx::web::handler {

namespace http = platform::http;

Selection GetSelection(const http::Request& r) {
  std::optional<std::string> selected = r.CookieValue(kSelectedCookie);
  std::optional<std::string> type = r.CookieValue(kTypeCookie);
  // The page script writes the name URL-encoded, since a cookie value
  // cannot hold every character of a name; it is decoded here, once, so
  // that the pages show it and compare it as the name it is.
  std::string name;
  if (selected && type && (*type == kCasesType || *type == kSequencesType) && http::PercentDecode(*selected, name) &&
      platform::base::ValidUtf8(name)) {
    return Selection{name, name, *type};
  }
  return Selection{"", "", std::string(kCasesType)};
}

}  // namespace vnx::web::handler
