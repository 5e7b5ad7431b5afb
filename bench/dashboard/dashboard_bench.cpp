// Rendering the dashboard of a project with 1,000 test cases, 100 test
// sequences and 10,000 case protocols over a generated database: the whole
// handler, store reads included. The aim is at most 50 ms per render.

#include <benchmark/benchmark.h>

#include <memory>

#include "dashboard/generated_project.h"
#include "platform/http/testing.h"
#include "web/handler/display/dashboard.h"
#include "web/handler/route.h"
#include "web/middleware/context.h"

namespace {

namespace http = vnx::platform::http;
namespace middleware = vnx::web::middleware;

// The static local is generated on the first call, and later calls return the same project, so the
// benchmarks in this program share one database. They call this before their timed loop, which
// keeps the slow generation out of the figures. The folder goes when statics are destroyed at
// normal exit.
const vnx::bench::Generated& generatedProject() {
  // 10,000 protocols spread evenly over 1,000 cases give each case 10; the last argument gives
  // each case 2 steps.
  static auto generated = vnx::bench::Generate(1000, 100, 10000, 2);
  return *generated;
}

// The stores and the handler are built once before the loop, so an iteration times the making of a
// request, the render and the store reads within it.
void BM_Dashboard(benchmark::State& state) {
  const vnx::bench::Generated* generated = &generatedProject();
  auto engine = generated->engine;
  auto cases = std::make_shared<const vnx::store::casesSQL>(engine);
  auto sequences = std::make_shared<const vnx::store::sequencesSQL>(engine);
  auto protocols = std::make_shared<const vnx::store::protocolsSQL>(engine);
  // As the route table serves the page.
  http::Handler dashboard = vnx::web::handler::Serve(
      {.needs = vnx::web::handler::Records::Project, .may = &vnx::web::handler::Permissions::DisplayProject},
      vnx::web::handler::display::DashboardGet({
          .projects = std::make_shared<const vnx::store::projectsSQL>(engine),
          .cases = cases,
          .sequences = sequences,
          .caseProtocols = protocols,
          .sequenceProtocols = protocols,
      }));
  std::size_t bytes = 0;
  for (auto _ : state) {
    http::Request r = http::testing::MakeRequest("GET", "/bench%20owner/Generated/dashboard/");
    // User and project are attached directly, so no session or project lookup is timed. Each
    // iteration attaches new copies, which keeps the shared generated project out of reach of the
    // handler.
    middleware::AddToContext(r, middleware::kUserKey, std::make_shared<vnx::domain::user::User>(generated->owner));
    middleware::AddToContext(r, middleware::kProjectKey,
                             std::make_shared<vnx::domain::project::Project>(generated->project));
    http::testing::RecordingResponse w;
    dashboard(w, r);
    // Without this check a quick error page would count as a fast render. SkipWithError does not
    // leave the loop by itself, hence the break.
    if (w.Status() != 200) {
      state.SkipWithError("the dashboard did not render");
      break;
    }
    bytes = w.Body().size();
  }
  state.counters["page_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_Dashboard)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The parts of a render: the store reads it makes.
void BM_DashboardCaseList(benchmark::State& state) {
  const vnx::bench::Generated* generated = &generatedProject();
  vnx::store::casesSQL cases(generated->engine);
  for (auto _ : state) benchmark::DoNotOptimize(cases.List(generated->project.ID()));
}
BENCHMARK(BM_DashboardCaseList)->Unit(benchmark::kMillisecond);

void BM_DashboardSequenceList(benchmark::State& state) {
  const vnx::bench::Generated* generated = &generatedProject();
  vnx::store::sequencesSQL sequences(generated->engine);
  for (auto _ : state) benchmark::DoNotOptimize(sequences.List(generated->project.ID()));
}
BENCHMARK(BM_DashboardSequenceList)->Unit(benchmark::kMillisecond);

void BM_DashboardProtocols(benchmark::State& state) {
  const vnx::bench::Generated* generated = &generatedProject();
  vnx::store::protocolsSQL protocols(generated->engine);
  for (auto _ : state) {
    // One iteration makes both reads, so the figure is their sum. Generate stores case protocols
    // only, so the second read runs for a project without sequence protocols.
    benchmark::DoNotOptimize(protocols.GetCaseProtocolSummariesForProject(generated->project.ID()));
    benchmark::DoNotOptimize(protocols.GetSequenceProtocolSummariesForProject(generated->project.ID()));
  }
}
BENCHMARK(BM_DashboardProtocols)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
