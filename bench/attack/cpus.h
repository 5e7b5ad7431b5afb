#pragma once

// Which cores the server and the attacking clients run on: on loopback the
// clients' own sending and receiving competes with the server for the
// cores, so that what the others see would show the clients' cost too.
// VNX_BENCH_SERVER_CPUS and VNX_BENCH_CLIENT_CPUS name the cores of each
// ("0-7", "8-15", "0,2,4"); unset, both run anywhere. The probes that
// measure what the others get run on VNX_BENCH_PROBE_CPUS when it is set:
// among hundreds of attacking threads their own wait for a core would
// count in their times.
//
//   PinForServer();   // before the server starts: it takes these cores
//   server.Start(...);
//   PinForClients();  // this process, and the threads it starts later
//   PinForProbes();   // first in a probe's thread

#include <sched.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace vnx::bench {

// The cores a list names; false when it names none or is malformed.
inline bool ParseCPUs(std::string_view list, cpu_set_t& set) {
  CPU_ZERO(&set);
  bool any = false;
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    const std::string part(list.substr(0, comma));
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    int from = 0, to = 0;
    if (std::sscanf(part.c_str(), "%d-%d", &from, &to) != 2) {
      if (std::sscanf(part.c_str(), "%d", &from) != 1) return false;
      to = from;
    }
    if (from < 0 || to < from || to >= CPU_SETSIZE) return false;
    for (int c = from; c <= to; ++c) CPU_SET(c, &set);
    any = true;
  }
  return any;
}

inline void PinTo(const char* variable) {
  const char* list = std::getenv(variable);
  if (list == nullptr || *list == '\0') return;
  cpu_set_t set;
  if (!ParseCPUs(list, set) || ::sched_setaffinity(0, sizeof set, &set) != 0) {
    std::fprintf(stderr, "%s=%s names no usable cores\n", variable, list);
    std::exit(2);
  }
}

inline void PinForServer() { PinTo("VNX_BENCH_SERVER_CPUS"); }
inline void PinForClients() { PinTo("VNX_BENCH_CLIENT_CPUS"); }
inline void PinForProbes() { PinTo("VNX_BENCH_PROBE_CPUS"); }

}  // namespace vnx::bench
