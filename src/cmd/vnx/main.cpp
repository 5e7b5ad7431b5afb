// The Vorantis server: loads the configuration, prepares the database,
// builds the routers and serves HTTP until the process ends.

#include <malloc.h>

#include <boost/stacktrace.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "config/config.h"
#include "platform/base/cpus.h"
#include "platform/base/log.h"
#include "platform/http/server.h"
#include "platform/pdf/fonts.h"
#include "quindle/sources/flag/flag_set.h"
#include "store/database.h"
#include "store/project_files_sql.h"
#include "web/routing/routing.h"

namespace {

namespace base = vnx::platform::base;

constexpr int kExitConfiguration = 2;
constexpr int kExitListener = 1;
constexpr int kHighestPort = 65535;

// "host:port"; an IPv6 host is written in brackets so that its colons are
// not taken for the port's.
std::string listenAddress(const vnx::config::Configuration& c) {
  bool ipv6 = c.Host.find(':') != std::string::npos && !c.Host.starts_with('[');
  return ipv6 ? fmt::format("[{}]:{}", c.Host, c.Port) : fmt::format("{}:{}", c.Host, c.Port);
}

}  // namespace

int main(int argc, char** argv) {
  // A request allocates and frees a few hundred kilobytes on its thread's
  // arena. With glibc's defaults (a trim threshold of 128 KiB) nearly every
  // request ends by handing the top of the arena back to the kernel
  // (madvise, which flushes the TLB of every core) and the next one faults
  // it in again: that took more than a quarter of the server's time while
  // protocols were saved from 32 clients. Keeping up to 2 MiB free at the
  // top of an arena costs about 12 MB of resident memory under that load
  // and made the saves four times as fast. Blocks below 4 MiB come from the
  // arenas rather than from mmap: a page of a few megabytes (a project's
  // dashboard) was otherwise mapped, faulted in and unmapped again on every
  // request, a third of its time. What large answers leave free is given
  // back once they pause (platform/base/memory.h).
  mallopt(M_TRIM_THRESHOLD, 2 << 20);
  mallopt(M_MMAP_THRESHOLD, 4 << 20);
  // Each arena keeps what a large page freed for the next allocation on it,
  // and glibc makes up to eight arenas a core: sixteen visitors opening a
  // large project's dashboard at once left sixteen arenas each holding a
  // page's worth (over a gigabyte). One arena a core bounds that by the
  // cores, while the threads of a core still rarely wait for each other.
  mallopt(M_ARENA_MAX, static_cast<int>(vnx::platform::base::UsableCPUs()));

  // Every connection takes a descriptor: with the usual soft limit of 1,024
  // a few hundred idle clients would keep everybody else out. The server
  // keeps its headroom below whatever limit holds (platform/http/server.h).
  vnx::platform::http::RaiseDescriptorLimit();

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
  // The listener would take a port beyond 16 bits modulo 65536 (70000 as
  // 4464, 65536 as a random one) and log the one asked for, so such a port
  // ends the start-up as a failed listen does, before anything is written.
  if (configuration.Port < 0 || configuration.Port > kHighestPort) {
    base::LogPrintf("ListenAndServe error: listen tcp {}: invalid port {}: the port must be from 0 to {}", address,
                    configuration.Port, kHighestPort);
    return kExitListener;
  }

  // The one engine of the database, which every store the routers build
  // is handed.
  const std::shared_ptr<vnx::platform::orm::Engine> engine = vnx::store::InitializeDatabase();
  // Before anything is served: a process that ended in the middle of a
  // project's deletion may have left the files of a project that is gone.
  if (auto files = vnx::store::RecoverProjectFiles(*engine); !files) {
    base::LogPrintf("Unable to bring the project files in line with the database: {}", files.Err().Message());
    return kExitConfiguration;
  }
  // Without its fonts the server still serves everything but the PDF
  // documents, which answer with an error that says why.
  if (auto fonts = vnx::platform::pdf::CheckFonts(); !fonts) {
    base::LogPrintf("Warning: PDF documents cannot be made: {}", fonts.Err().Message());
  }
  vnx::web::routing::routerSet routers = vnx::web::routing::InitRouter(engine);

  base::LogPrintf("Listening on {}", address);
  vnx::platform::http::ServerOptions options = routers.ServerOptions();
  // Checked when the configuration was loaded.
  options.trustedProxies = vnx::platform::http::TrustedProxies::Parse(configuration.TrustedProxies).Value();
  auto served = vnx::platform::http::ListenAndServe(address, routers.Handler(), options);
  base::LogPrintf("ListenAndServe error: {}", served ? std::string("the server stopped") : served.Err().Message());
  return kExitListener;
}
