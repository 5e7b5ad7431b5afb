// The JSON list of the test cases of a project with 1,000 cases (five steps
// each, three SUT versions with two variants), over a generated database:
// the whole handler, store reads included. The aim is at most 25 ms per
// answer.

#include <benchmark/benchmark.h>

#include <memory>

#include "dashboard/generated_project.h"
#include "platform/http/testing.h"
#include "web/handler/heavy_answers.h"
#include "web/handler/json/case_json.h"
#include "web/handler/json/tests.h"
#include "web/handler/route.h"
#include "web/middleware/context.h"

namespace {

namespace http = vnx::platform::http;
namespace handler = vnx::web::handler;
namespace middleware = vnx::web::middleware;

const vnx::bench::Generated& generatedProject() {
  static auto generated = vnx::bench::Generate(1000, 0, 0, 5);
  return *generated;
}

void BM_CasesJson(benchmark::State& state) {
  const vnx::bench::Generated* generated = &generatedProject();
  http::Handler cases = handler::Serve(
      {.needs = handler::Records::Project, .may = &handler::Permissions::DisplayProject},
      handler::json::CasesGet({.caseReader = std::make_shared<const vnx::store::casesSQL>(generated->engine),
                               .piecesAhead = handler::NewPiecesReadAhead()}));
  std::size_t bytes = 0;
  for (auto _ : state) {
    http::Request r = http::testing::MakeRequest("GET", "/bench%20owner/Generated/testcases/json");
    middleware::AddToContext(r, middleware::kUserKey, std::make_shared<vnx::domain::user::User>(generated->owner));
    middleware::AddToContext(r, middleware::kProjectKey,
                             std::make_shared<vnx::domain::project::Project>(generated->project));
    http::testing::RecordingResponse w;
    cases(w, r);
    if (w.Status() != 200) {
      state.SkipWithError("the list was not written");
      break;
    }
    bytes = w.Body().size();
  }
  state.counters["answer_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_CasesJson)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The part of it that reads the cases.
void BM_CasesJsonStoreRead(benchmark::State& state) {
  const vnx::bench::Generated* generated = &generatedProject();
  vnx::store::casesSQL cases(generated->engine);
  for (auto _ : state) benchmark::DoNotOptimize(cases.List(generated->project.ID()));
}
BENCHMARK(BM_CasesJsonStoreRead)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// What the answer's text would cost through a tree of the records'
// JSON (ToJson, then ToJsonText), which the handler does without.
void BM_CasesJsonThroughATree(benchmark::State& state) {
  const vnx::bench::Generated* generated = &generatedProject();
  vnx::store::casesSQL store(generated->engine);
  auto cases = store.List(generated->project.ID());
  for (auto _ : state) {
    vnx::platform::base::Json list = vnx::platform::base::Json::array();
    for (const auto& c : *cases) list.push_back(ToJson(c));
    benchmark::DoNotOptimize(vnx::platform::base::ToJsonText(list));
  }
}
BENCHMARK(BM_CasesJsonThroughATree)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The text of the answer as the handler writes it.
void BM_CasesJsonText(benchmark::State& state) {
  const vnx::bench::Generated* generated = &generatedProject();
  vnx::store::casesSQL store(generated->engine);
  auto cases = store.List(generated->project.ID());
  for (auto _ : state) benchmark::DoNotOptimize(vnx::web::handler::json::CasesJson(*cases, &generated->owner));
}
BENCHMARK(BM_CasesJsonText)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
