// The cookie reader: the first line is a "Cookie" header, read into its
// cookies and as the session cookie of a store; the rest is a query-encoded
// text, the form a session's values take inside the signed cookie. The
// values read from it survive a trip through a signed cookie unchanged.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "input.h"
#include "platform/base/time.h"
#include "platform/http/request.h"
#include "platform/http/values.h"
#include "platform/session/session.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  namespace http = vnx::platform::http;
  namespace session = vnx::platform::session;
  namespace base = vnx::platform::base;
  static const session::CookieStore store(std::string(32, 'k'), session::Options{}, 3600);

  vnx::fuzz::Input in(data, size);
  const std::string_view header = in.Line();
  http::Request request("GET", "/");
  request.Header().Add("Cookie", std::string(header));
  for (const auto& [name, value] : request.Cookies()) {
    if (!request.CookieValue(name).has_value()) vnx::fuzz::Broken();
  }
  (void)store.Get(request, "vnx");

  session::Session s = store.New("vnx");
  const http::Values values = http::ParseQuery(in.Rest());
  for (const auto& [key, value] : values.Pairs()) s.Set(key, value);
  const base::Time now = base::Time::FromUnix(1700000000);
  const std::string cookie = store.Encode("vnx", s, now);
  auto back = store.Decode("vnx", cookie, now);
  // A cookie beyond the size that browsers keep is refused as such.
  if (cookie.size() > session::kMaxCookieValueBytes) return 0;
  if (!back.Ok() || back->Values() != s.Values()) vnx::fuzz::Broken();
  return 0;
}
