// Saving a new version of a test case with 50 steps over a real SQLite
// file in a temporary folder: the store's save of the rename-or-add (the
// aim is at most 5 ms per save), and the whole edit request, which also
// reads the comments and renders the case page it answers with.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "dashboard/generated_project.h"
#include "platform/base/json.h"
#include "platform/http/testing.h"
#include "store/comment_sql.h"
#include "web/handler/route.h"
#include "web/handler/update/case.h"
#include "web/middleware/context.h"

namespace {

namespace base = vnx::platform::base;
namespace handler = vnx::web::handler;
namespace http = vnx::platform::http;
namespace middleware = vnx::web::middleware;
namespace test = vnx::domain::test;

// The steps of each generated case and also of every version added later, so a save writes the
// same number of steps in every round.
constexpr int kSteps = 50;
constexpr int kCases = 200;

// Generated at the first call and shared by both benchmarks of the process. The versions one of
// them saves are therefore still in the database when the other starts.
const vnx::bench::Generated& generatedProject() {
  static auto generated = vnx::bench::Generate(kCases, 0, 0, kSteps);
  return *generated;
}

// Reads the cases as they are stored now, with any versions added since the project was generated.
// There is nothing to measure without them, so a failed read ends the process.
std::vector<test::Case> loadCases(const vnx::store::casesSQL& store) {
  auto cases = store.List(generatedProject().project.ID());
  if (!cases.Ok()) std::abort();
  return std::move(*cases);
}

// The next version of the case: every step's action changed.
test::CaseVersion nextVersion(const test::Case& c, int64_t round) {
  // Description and system versions are carried over from the front version, and the number comes
  // from the case itself. The case in memory therefore has to be up to date with the store before
  // this is called.
  test::CaseVersion v = test::NewTestCaseVersion(
      {.Description = c.TestCaseVersions.front().Description, .Versions = c.TestCaseVersions.front().Versions},
      {.VersionNr = c.NextVersionNr(), .Message = "Round " + std::to_string(round)}, c.ID());
  for (int s = 1; s <= kSteps; ++s) {
    v.Steps.push_back({"Round " + std::to_string(round) + ": do step " + std::to_string(s), "It works", s});
  }
  return v;
}

void BM_SaveNewVersion(benchmark::State& state) {
  generatedProject();
  vnx::store::casesSQL store(generatedProject().engine);
  std::vector<test::Case> cases = loadCases(store);
  int64_t round = 0;
  for (auto _ : state) {
    // The rounds go through the cases in turn: 0 to 199 take each case once, and round 200 is back
    // at the first, which by then has one more version.
    test::Case& c = cases[static_cast<std::size_t>(round % kCases)];
    // c refers into the vector, so the added version stays there and the next pass over this case
    // counts on from it. Building the version is inside the timed loop and part of the result.
    c.AddVersion(nextVersion(c, round));
    ++round;
    if (auto saved = store.RenameAndAdd(c.ID(), c); !saved.Ok()) {
      state.SkipWithError(saved.Err().Message().c_str());
      break;
    }
  }
}
BENCHMARK(BM_SaveNewVersion)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The body of an edit of the case's newest version with every step changed.
std::string editBody(const test::Case& c, int64_t round) {
  base::Json steps = base::Json::array();
  for (int s = 1; s <= kSteps; ++s) {
    steps.push_back({{"ID", s},
                     {"Actual", "Request " + std::to_string(round) + ": step " + std::to_string(s)},
                     {"Expected", "It works"}});
  }
  base::Json sut = base::Json::object();
  // The system versions are sent back unchanged, under the same keys, so the edit differs in its
  // steps and not in these.
  for (const auto& [key, v] : c.TestCaseVersions.front().Versions) sut[key] = vnx::domain::project::ToJson(v);
  base::Json data = {{"InputTestCaseName", c.Name},
                     {"InputTestCaseDescription", c.TestCaseVersions.front().Description},
                     {"InputTestCaseSUTVersions", sut},
                     {"InputSteps", steps}};
  // EditedVersion names the version the edit started from, taken from the front of the list; a
  // case that was not refreshed after its last save would name an older one.
  return base::ToJsonText(
      {{"InputCommitMessage", "Round"}, {"EditedVersion", c.TestCaseVersions.front().VersionNr}, {"Data", data}});
}

void BM_CasePutRequest(benchmark::State& state) {
  const vnx::bench::Generated* generated = &generatedProject();
  auto engine = generated->engine;
  // One store object serves the handler as both its cases and its case names, and the loop below
  // reads the saved case back through it.
  auto store = std::make_shared<const vnx::store::casesSQL>(engine);
  // Declared as the route table declares it.
  http::Handler put = handler::Serve(
      {.needs = handler::Records::Case, .may = &handler::Permissions::EditCase},
      handler::update::CasePut(
          {.cases = store, .caseNames = store, .comments = std::make_shared<const vnx::store::commentsSql>(engine)}));
  std::vector<test::Case> cases = loadCases(*store);
  int64_t round = 0;
  for (auto _ : state) {
    // The timer runs only around the call of the handler; building the request and reading the
    // case back are left out.
    state.PauseTiming();
    test::Case& c = cases[static_cast<std::size_t>(round % kCases)];
    http::Request r = http::testing::MakeRequest("PUT", "/bench%20owner/Generated/testcases/x/update?fragment=true");
    r.SetBody(editBody(c, round));
    // The handler is called directly, with no router or middleware in front, so the user, project
    // and case have to be put into the context by hand. Each is a fresh copy, so nothing done to
    // it reaches the generated project or the vector.
    middleware::AddToContext(r, middleware::kUserKey, std::make_shared<vnx::domain::user::User>(generated->owner));
    middleware::AddToContext(r, middleware::kProjectKey,
                             std::make_shared<vnx::domain::project::Project>(generated->project));
    middleware::AddToContext(r, middleware::kTestCaseKey, std::make_shared<test::Case>(c));
    http::testing::RecordingResponse w;
    state.ResumeTiming();
    put(w, r);
    state.PauseTiming();
    // Anything but 201 stops the benchmark, so that refused edits, which may be quicker, are not
    // averaged in as saves.
    if (w.Status() != 201) {
      state.SkipWithError(("the edit was answered " + std::to_string(w.Status())).c_str());
      break;
    }
    // The new version was saved through the request and c does not know of it. Without this read
    // the next edit of the case, 200 rounds later, would be built from the old version and its
    // number.
    auto stored = store->Get(c.ID());
    if (!stored.Ok() || !stored->has_value()) std::abort();
    c = std::move(**stored);
    ++round;
    state.ResumeTiming();
  }
}
BENCHMARK(BM_CasePutRequest)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
