// Deleting a project with 1,000 test cases (5 steps each), 10,000 case
// protocols and a comment on every case over a real SQLite file in a
// temporary folder: the whole deletion is one transaction, and the aim is
// at most 500 ms. Each iteration builds the project anew outside the timing.

#include <benchmark/benchmark.h>

#include <memory>

#include "dashboard/generated_project.h"
#include "store/project_sql.h"

namespace {

constexpr int kCases = 1000;
constexpr int kProtocols = 10000;
constexpr int kSteps = 5;

void BM_DeleteProject(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto generated = vnx::bench::Generate(kCases, 10, kProtocols, kSteps);
    auto engine = generated->engine;
    auto comments = engine->Exec(
        "INSERT INTO comment (test_id, author_id, text, is_case, is_edit) "
        "SELECT id, 'bench owner', 'a comment', 1, 0 FROM test_cases");
    if (!comments.Ok()) {
      state.SkipWithError(comments.Err().Message().c_str());
      break;
    }
    vnx::store::projectsSQL projects(engine);
    state.ResumeTiming();

    if (auto deleted = projects.Delete(generated->project); !deleted.Ok()) {
      state.SkipWithError(deleted.Err().Message().c_str());
      break;
    }

    state.PauseTiming();
    generated.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_DeleteProject)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
