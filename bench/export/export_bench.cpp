// The export of a project of 10,000 test cases, each with 3 versions of 10
// steps, over a real SQLite file in a temporary folder: the whole handler,
// with the store's read of every case and every piece of the streamed
// document written (into one piece's room, as the server sends them); and
// its parts: the store's read (whole, and in the export's batches) and the
// building of the document whole from cases in memory. The
// aim is at most 300 ms per document, with memory of the order of the
// document's size. The counters give the document's size, the largest
// piece and the peak resident memory of the process.
//
//   MALLOC_TRIM_THRESHOLD_=2097152 MALLOC_MMAP_THRESHOLD_=1048576 build/release/bench/bench_export
//
// and, for a steady count of instructions, with fewer cases under callgrind:
//
//   VNX_BENCH_CASES=1000 valgrind --tool=callgrind
//     '--toggle-collect=(anonymous namespace)::BM_ExportRequest(benchmark::State&)'
//     build/release/bench/bench_export --benchmark_filter=ExportRequest

#include <sys/resource.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "dashboard/generated_project.h"
#include "platform/http/testing.h"
#include "web/handler/projectexport/project_json.h"
#include "web/handler/route.h"
#include "web/middleware/context.h"

namespace {

namespace http = vnx::platform::http;
namespace middleware = vnx::web::middleware;
namespace test = vnx::domain::test;
namespace projectexport = vnx::web::handler::projectexport;

// VNX_BENCH_CASES lowers the number of cases for a profile under callgrind.
const int kCases = std::getenv("VNX_BENCH_CASES") ? std::max(1, std::atoi(std::getenv("VNX_BENCH_CASES"))) : 10000;
constexpr int kVersions = 3;
constexpr int kSteps = 10;

// The generated project with its cases: each case stored with all its
// versions, a precondition and a tester-free, label-free history.
const vnx::bench::Generated& generatedProject() {
  static auto generated = [] {
    auto g = vnx::bench::Generate(0, 0, 0, 0);
    vnx::store::casesSQL cases(g->engine);
    for (int i = 0; i < kCases; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "Case %05d", i);
      test::Case c = test::NewTestCase(name,
                                       {.Description = "Checks **part** " + std::to_string(i) + " & its <limits>",
                                        .Preconditions = {{0, 0, "The system is running"}},
                                        .Versions = g->project.Versions,
                                        .Duration = vnx::domain::duration::Duration(30 * vnx::platform::base::kMinute)},
                                       {}, g->project.ID());
      for (int v = 1; v <= kVersions; ++v) {
        test::CaseVersion version = c.TestCaseVersions.front();
        version.VersionNr = v;
        version.Message = "Change " + std::to_string(v);
        version.Steps.clear();
        for (int s = 1; s <= kSteps; ++s) {
          version.Steps.push_back({"Version " + std::to_string(v) + ": do step " + std::to_string(s) + " of the case",
                                   "Step " + std::to_string(s) + " works as described", s});
        }
        if (v == 1) {
          c.TestCaseVersions.front() = std::move(version);
        } else {
          c.AddVersion(std::move(version));
        }
      }
      vnx::bench::must(cases.Add(c), "case");
    }
    return g;
  }();
  return *generated;
}

double peakResidentMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_ExportRequest(benchmark::State& state) {
  const vnx::bench::Generated& generated = generatedProject();
  http::Handler handler = vnx::web::handler::Serve(
      {.needs = vnx::web::handler::Records::Project, .may = &vnx::web::handler::Permissions::DisplayProject},
      projectexport::ProjectJson({.cases = std::make_shared<const vnx::store::casesSQL>(generated.engine)}));
  std::size_t bytes = 0;
  std::size_t largestPiece = 0;
  std::string piece;
  for (auto _ : state) {
    state.PauseTiming();
    http::Request r = http::testing::MakeRequest("POST", "/bench%20owner/Generated/settings/project/export");
    middleware::AttachUser(r, generated.owner);
    middleware::AddToContext(r, middleware::kProjectKey,
                             std::make_shared<vnx::domain::project::Project>(generated.project));
    http::testing::RecordingResponse w;
    state.ResumeTiming();
    handler(w, r);
    bytes = w.Body().size();
    if (auto stream = w.TakeStream()) {
      for (http::StreamStep step = http::StreamStep::kMore; step == http::StreamStep::kMore;) {
        piece.clear();
        step = stream->Next(piece);
        if (step == http::StreamStep::kFailed) state.SkipWithError("the export failed on its way");
        bytes += piece.size();
        largestPiece = std::max(largestPiece, piece.size());
      }
    }
    state.PauseTiming();
    if (w.Status() != 200) {
      state.SkipWithError(("the export was answered " + std::to_string(w.Status())).c_str());
      break;
    }
    state.ResumeTiming();
  }
  state.counters["document_MiB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
  state.counters["piece_KiB"] = static_cast<double>(largestPiece) / 1024.0;
  state.counters["peak_RSS_MiB"] = peakResidentMiB();
}
BENCHMARK(BM_ExportRequest)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_BuildDocument(benchmark::State& state) {
  const vnx::bench::Generated& generated = generatedProject();
  vnx::store::casesSQL store(generated.engine);
  auto cases = store.List(generated.project.ID());
  if (!cases.Ok() || cases->size() != static_cast<std::size_t>(kCases)) {
    state.SkipWithError("the cases could not be listed");
    return;
  }
  for (auto _ : state) {
    auto doc = projectexport::buildJsonForProject(generated.project, *cases, nullptr);
    benchmark::DoNotOptimize(doc);
  }
}
BENCHMARK(BM_BuildDocument)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_ListCases(benchmark::State& state) {
  const vnx::bench::Generated& generated = generatedProject();
  vnx::store::casesSQL store(generated.engine);
  for (auto _ : state) {
    auto cases = store.List(generated.project.ID());
    benchmark::DoNotOptimize(cases);
  }
}
BENCHMARK(BM_ListCases)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The store's read as the export makes it: a batch of 50 cases at a time.
void BM_ReadInBatches(benchmark::State& state) {
  const vnx::bench::Generated& generated = generatedProject();
  vnx::store::casesSQL store(generated.engine);
  for (auto _ : state) {
    auto reader = store.Read(generated.project.ID());
    std::size_t n = 0;
    while (reader.Ok()) {
      auto cases = (*reader)->Next(50);
      if (!cases.Ok() || cases->empty()) break;
      n += cases->size();
    }
    if (n != static_cast<std::size_t>(kCases)) state.SkipWithError("the cases could not be read");
  }
}
BENCHMARK(BM_ReadInBatches)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
