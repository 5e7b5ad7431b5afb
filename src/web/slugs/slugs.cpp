#include "web/slugs/slugs.h"

#include "platform/http/values.h"

namespace vnx::web::slugs {

std::string URLEncode(std::string_view text) {
  // The query escaping writes a blank as "+" and a "+" as "%2B", so every
  // "+" left is a blank.
  std::string escaped = platform::http::QueryEscape(text);
  std::string out;
  out.reserve(escaped.size());
  for (char c : escaped) {
    if (c == '+') {
      out += "%20";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace vnx::web::slugs
