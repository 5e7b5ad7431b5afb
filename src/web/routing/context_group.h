#pragma once

// Route registration helpers of the route table.

#include <cstddef>
#include <string_view>
#include <utility>

#include "platform/router/router.h"

namespace vnx::web::routing {

namespace http = vnx::platform::http;
namespace router = vnx::platform::router;

// A group of the application router: a path prefix within it.
class contextGroup {
 public:
  explicit contextGroup(router::Group group) : group_(std::move(group)) {}

  contextGroup NewGroup(std::string_view prefix) const { return contextGroup(group_.NewGroup(prefix)); }
  const std::string& Prefix() const { return group_.Prefix(); }

  // Registration at the prefix followed by the path (which may be empty).
  void HandlerGet(std::string_view path, http::Handler h) const { group_.Get(path, std::move(h)); }
  void HandlerPost(std::string_view path, http::Handler h) const { group_.Post(path, std::move(h)); }
  void HandlerPut(std::string_view path, http::Handler h) const { group_.Put(path, std::move(h)); }
  void HandlerDelete(std::string_view path, http::Handler h) const { group_.Delete(path, std::move(h)); }
  void HandlerPatch(std::string_view path, http::Handler h) const { group_.Patch(path, std::move(h)); }
  // The largest body that the route (registered before) takes.
  void BodyLimit(std::string_view method, std::string_view path, std::size_t bytes) const {
    group_.SetBodyLimit(method, path, bytes);
  }
  // Declares the route (registered before) one of the heavy answers
  // (web/handler/heavy_answers.h), which the server runs on threads of
  // their own.
  void Heavy(std::string_view method, std::string_view path) const { group_.SetHeavy(method, path); }

 private:
  router::Group group_;
};

// Registers the handler at the path for GET, DELETE, POST, PUT and PATCH.
inline void allMethods(router::Router& r, std::string_view path, const http::Handler& h) {
  for (const char* method : {"GET", "DELETE", "POST", "PUT", "PATCH"}) r.Handle(method, path, h);
}

}  // namespace vnx::web::routing
