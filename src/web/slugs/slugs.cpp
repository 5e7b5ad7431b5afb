#include "web/slugs/slugs.h"

#include "platform/base/percent.h"

namespace vnx::web::slugs {

namespace base = platform::base;

namespace {

// A path keeps the "/" between its segments.
constexpr base::ByteSet kPathKept = [] {
  base::ByteSet t = base::kURLUnreserved;
  t['/'] = true;
  return t;
}();

}  // namespace

std::string URLEncode(std::string_view text) { return base::PercentEncoded(text, base::kURLUnreserved); }

std::string URLEncodePath(std::string_view path) { return base::PercentEncoded(path, kPathKept); }

}  // namespace vnx::web::slugs
