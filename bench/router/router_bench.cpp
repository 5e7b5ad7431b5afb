// Matching speed of the router over the application-shaped route table.

#include <benchmark/benchmark.h>

#include <string_view>
#include <utility>
#include <vector>

#include "platform/router/router.h"
#include "platform/router/routes_test_table.h"

namespace {

using vnx::platform::router::Router;

struct Probe {
  std::string_view method;
  std::string_view path;
};

// A mix of what browsers ask for: pages below a project, sub-pages of cases
// and sequences, fixed routes beside parameters, and global pages.
constexpr Probe kProbes[] = {
    {"GET", "/alice/demo/testcases/login/"},
    {"GET", "/alice/demo/testcases/login/edit"},
    {"PUT", "/alice/demo/testcases/login/update"},
    {"GET", "/alice/demo/testcases/json"},
    {"PUT", "/alice/demo/testcases/json/"},
    {"GET", "/alice/demo/testsequences/smoke/history"},
    {"POST", "/alice/demo/testsequences/smoke/execute"},
    {"GET", "/alice/demo/dashboard/"},
    {"GET", "/alice/demo/protocols/testcases/login/12"},
    {"POST", "/alice/demo/protocols/testsequences/smoke/3/pdf"},
    {"GET", "/alice/demo/settings/permission/async/tab"},
    {"PATCH", "/alice/demo/members/update"},
    {"GET", "/explore/projects"},
    {"GET", "/about"},
    {"GET", "/dashboard/tasks/opened/async"},
    {"HEAD", "/alice/demo/testcases/"},
};

void BM_RouterMatch(benchmark::State& state) {
  Router router;
  vnx::platform::router::testing::RegisterApplicationRoutes(router);
  std::vector<std::pair<std::string_view, std::string_view>> params;
  params.reserve(8);
  std::size_t matched = 0;
  for (auto _ : state) {
    for (const Probe& p : kProbes) {
      matched += router.MatchFast(p.method, p.path, params);
      benchmark::DoNotOptimize(params.data());
    }
  }
  if (matched != state.iterations() * std::size(kProbes)) state.SkipWithError("a probe did not match");
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(std::size(kProbes)));
}
BENCHMARK(BM_RouterMatch);

// The full decision as ServeHTTP takes it, with the parameters copied out.
void BM_RouterLookup(benchmark::State& state) {
  Router router;
  vnx::platform::router::testing::RegisterApplicationRoutes(router);
  for (auto _ : state) {
    for (const Probe& p : kProbes) benchmark::DoNotOptimize(router.Lookup(p.method, p.path));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(std::size(kProbes)));
}
BENCHMARK(BM_RouterLookup);

}  // namespace

BENCHMARK_MAIN();
