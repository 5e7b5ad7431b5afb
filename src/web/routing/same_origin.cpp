/*
 * Decides whether a state-changing request comes from the server's own pages by comparing the
 * authority in its Origin, or failing that its Referer, with its Host. Both sides are first
 * brought to one form, a lower-case host with an explicit port, so that differences of spelling
 * don't count. The middleware asks this before calling the next step, so a refused request reaches
 * nothing behind it. Nothing is kept between requests.
 */
#include "web/routing/same_origin.h"

#include <fmt/format.h>

#include <optional>
#include <string>

#include "platform/base/strconv.h"
#include "platform/base/text.h"
#include "web/errors/errors.h"

namespace vnx::web::routing {

namespace {

constexpr std::string_view kCrossSiteTitle = "Cross-site request refused.";
constexpr std::string_view kCrossSiteMessage =
    "Your request came from another site than this one and was refused, so that no other site can act in your "
    "name. Please use the page of this site instead.";

bool changesState(std::string_view method) {
  return method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE";
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return out;
}

// "host:port" of an authority in lower case, with the scheme's default port
// when it names none; none when it is unusable.
std::optional<std::string> hostAndPort(std::string_view authority, std::string_view scheme) {
  // Userinfo goes first: "ann@host:81" is compared as "host:81".
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (authority.empty()) return std::nullopt;
  std::string_view host = authority;
  std::string_view port;
  std::size_t close = authority.rfind(']');
  std::size_t colon = authority.rfind(':');
  // A colon inside the brackets of an IPv6 host is no port separator: "[::1]:8080" splits into
  // "[::1]" and "8080", while "[::1]" stays whole and gets the default port.
  if (colon != std::string_view::npos && (close == std::string_view::npos || colon > close)) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (host.empty()) return std::nullopt;
  if (port.empty()) {
    if (scheme == "http")
      port = "80";
    else if (scheme == "https")
      port = "443";
    else
      return std::nullopt;
  }
  for (char c : port) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  return lower(host) + ":" + std::string(port);
}

// The scheme and authority of an absolute URL ("https://host:8080/path").
std::optional<std::pair<std::string, std::string_view>> originOf(std::string_view url) {
  std::size_t sep = url.find("://");
  if (sep == std::string_view::npos || sep == 0) return std::nullopt;
  std::string scheme = lower(url.substr(0, sep));
  std::string_view rest = url.substr(sep + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  return std::make_pair(std::move(scheme), rest);
}

}  // namespace

bool sameOriginRequest(const http::Request& r) {
  if (!changesState(r.Method())) return true;
  std::string_view source = r.Header().Get("Origin");
  // Presence is asked, not emptiness: an Origin that is there but empty is not replaced by the
  // Referer and fails in originOf.
  if (!r.Header().Has("Origin")) {
    if (!r.Header().Has("Referer")) return true;
    source = r.Header().Get("Referer");
  }
  // "null" (a sandboxed or privacy-stripped origin) and anything that is no
  // absolute URL cannot be matched, so they are refused.
  auto origin = originOf(source);
  if (!origin) return false;
  auto from = hostAndPort(origin->second, origin->first);
  auto own = hostAndPort(r.Host(), origin->first);
  return from && own && *from == *own;
}

router::Middleware sameOrigin() {
  return [](http::ResponseWriter& w, http::Request& r, const router::Next& next) {
    if (sameOriginRequest(r)) {
      next(w, r);
      return;
    }
    // The same precedence as in sameOriginRequest, so that the log names the header that was
    // judged.
    std::string source(r.Header().Has("Origin") ? r.Header().Get("Origin") : r.Header().Get("Referer"));
    errors::ConstructStd(http::kStatusForbidden, kCrossSiteTitle, kCrossSiteMessage, &r)
        .WithLogf("Refused a cross-site {} request to {} from {}.", r.Method(), platform::base::Quote(r.EscapedPath()),
                  platform::base::Quote(source))
        .Respond(w);
  };
}

}  // namespace vnx::web::routing
