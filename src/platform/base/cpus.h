#pragma once

// The CPUs the process may run on: the set it is confined to (taskset,
// a container's cpuset), not all that the machine has. Pools of threads are
// sized from it, so that a process confined to one CPU does not start as
// many threads as on sixteen.

#include <cstddef>

namespace vnx::platform::base {

// The number of CPUs in the process's affinity mask, at least 1; the
// machine's count where the mask cannot be read.
std::size_t UsableCPUs();

}  // namespace vnx::platform::base
