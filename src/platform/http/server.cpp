#include "platform/http/server.h"

namespace vnx::platform::http {

struct Server::Impl {
  Handler handler;
  ServerOptions options;
};

Server::Server(Handler handler, ServerOptions options)
    : impl_(std::make_unique<Impl>(Impl{std::move(handler), options})) {}
Server::~Server() = default;
base::Result<void> Server::Listen(std::string_view) { return base::Error("not yet implemented"); }
int Server::Port() const { return 0; }
void Server::Run() {}
void Server::Start() {}
void Server::Stop() {}

base::Result<void> ListenAndServe(std::string_view address, Handler handler, ServerOptions options) {
  Server server(std::move(handler), options);
  if (auto r = server.Listen(address); !r) return r;
  server.Run();
  return base::Error("server stopped");
}

}  // namespace vnx::platform::http
