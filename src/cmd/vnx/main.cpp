// The Vorantis server: loads the configuration, prepares the database,
// builds the routers and serves HTTP until the process ends.

#include <boost/stacktrace.hpp>
#include <fmt/format.h>

#include <iostream>
#include <sstream>
#include <string>

#include "config/config.h"
#include "platform/base/log.h"
#include "platform/http/server.h"
#include "quindle/sources/flag/flag_set.h"
#include "store/database.h"
#include "web/routing/routing.h"

namespace {

namespace base = vnx::platform::base;

constexpr int kExitConfiguration = 2;
constexpr int kExitListener = 1;

// "host:port"; an IPv6 host is written in brackets so that its colons are
// not taken for the port's.
std::string listenAddress(const vnx::config::Configuration& c) {
  bool ipv6 = c.Host.find(':') != std::string::npos && !c.Host.starts_with('[');
  return ipv6 ? fmt::format("[{}]:{}", c.Host, c.Port) : fmt::format("{}:{}", c.Host, c.Port);
}

}  // namespace

int main(int argc, char** argv) {
  vnx::quindle::sources::flag::InitProcessArguments(argc, argv);

  if (auto r = vnx::config::Load(); !r) {
    std::ostringstream stack;
    stack << boost::stacktrace::stacktrace();
    std::cerr << r.Err().Message() << "\n" << stack.str() << std::flush;
    return kExitConfiguration;
  }
  const vnx::config::Configuration configuration = vnx::config::GetConfiguration();
  const std::string address = listenAddress(configuration);
  base::SetLogDebug(configuration.Debug);

  vnx::store::InitializeDatabase();
  vnx::web::routing::routerSet routers = vnx::web::routing::InitRouter();

  base::LogPrintf("Listening on {}", address);
  auto served = vnx::platform::http::ListenAndServe(address, routers.Handler(), routers.ServerOptions());
  base::LogPrintf("ListenAndServe error: {}", served ? std::string("the server stopped") : served.Err().Message());
  return kExitListener;
}
