#include "platform/router/router.h"

namespace vnx::platform::router {

struct Router::Impl {};
Router::Router() : impl_(std::make_unique<Impl>()) {}
Router::~Router() = default;
Router::Router(Router&&) noexcept = default;
Router& Router::operator=(Router&&) noexcept = default;
void Router::Handle(std::string_view, std::string_view, Handler) {}
Group Router::NewGroup(std::string prefix) { return Group(this, std::move(prefix)); }
void Router::SetNotFound(Handler) {}
void Router::SetMethodNotAllowed(MethodNotAllowedHandler) {}
void Router::SetCrashHandler(CrashHandler) {}
void Router::ServeHTTP(ResponseWriter&, Request&) const {}
Handler Router::AsHandler() const {
  return [this](ResponseWriter& w, Request& r) { ServeHTTP(w, r); };
}
Match Router::Lookup(std::string_view, std::string_view, std::string_view) const { return {}; }
bool Router::MatchFast(std::string_view, std::string_view,
                       std::vector<std::pair<std::string_view, std::string_view>>&) const {
  return false;
}
Chain Chain::Append(Middleware step) const {
  Chain c = *this;
  c.steps_.push_back(std::move(step));
  return c;
}
Chain Chain::Extend(const Chain& other) const {
  Chain c = *this;
  c.steps_.insert(c.steps_.end(), other.steps_.begin(), other.steps_.end());
  return c;
}
Handler Chain::Then(Handler final) const { return final; }
Handler Redirect(std::string, int) { return {}; }
std::string ResolveRedirect(std::string_view target, std::string_view) { return std::string(target); }
std::string CleanPath(std::string_view path, bool) { return std::string(path); }

}  // namespace vnx::platform::router
