// Rendering the page of one case protocol whose case has 1,000 and 10,000
// steps, the records in memory as the loading steps attach them: the time
// per render should grow with the steps, not with their square.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "config/config.h"
#include "domain/project/project.h"
#include "domain/test/case.h"
#include "domain/test/protocol.h"
#include "domain/user/user.h"
#include "platform/http/testing.h"
#include "web/handler/display/protocol_pages.h"
#include "web/handler/route.h"
#include "web/middleware/context.h"

namespace {

namespace http = vnx::platform::http;
namespace middleware = vnx::web::middleware;
namespace test = vnx::domain::test;
using vnx::web::handler::Permissions;
using vnx::web::handler::Records;

// Sets the source tree as base path, which Generate does for the benchmarks with a database. The
// library may call a benchmark function several times, and the static makes the setup run only on
// the first.
void useSourceTree() {
  static const bool done = [] {
    vnx::config::Configuration c = vnx::config::DefaultConfiguration();
    const char* src = std::getenv("VNX_SOURCE_DIR");
    c.BasePath = src ? src : VNX_SOURCE_DIR;
    vnx::config::SetConfigurationForTesting(c);
    return true;
  }();
  (void)done;
}

// Shared pointers because the request context is given them as they are: every iteration attaches
// these same objects, and no copying of 10,000 steps is timed.
struct records {
  std::shared_ptr<vnx::domain::project::Project> project;
  std::shared_ptr<test::Case> testCase;
  std::shared_ptr<test::CaseExecutionProtocol> protocol;
};

// Builds a case and a matching protocol without any store, so the benchmark measures no database
// reads.
records makeRecords(int steps) {
  records r;
  auto owner = vnx::domain::id::ActorID("bench owner");
  r.project = std::make_shared<vnx::domain::project::Project>(
      vnx::domain::project::NewProject("Generated", owner, "", vnx::domain::visibility::Visibility::Public));
  r.testCase = std::make_shared<test::Case>(test::NewTestCase("Long case", {}, {}, r.project->ID()));
  r.protocol = std::make_shared<test::CaseExecutionProtocol>();
  // The protocol names version 1 of the case, and its number is the "1" that ends the request's
  // path.
  r.protocol->TestVersion = vnx::domain::id::NewTestVersionID(r.testCase->ID(), 1);
  r.protocol->ProtocolNr = 1;
  // Step and step protocol are added in the same pass, so index k in both lists means the same
  // step; numbers start at 1, so index 0 holds step 1.
  for (int i = 1; i <= steps; ++i) {
    r.testCase->TestCaseVersions.front().Steps.push_back(
        {"Do step " + std::to_string(i), "Step " + std::to_string(i) + " done", i});
    test::StepExecutionProtocol s;
    s.ObservedBehavior = "Saw step " + std::to_string(i);
    s.Result = test::Result::Pass;
    s.Visited = true;
    r.protocol->StepProtocols.push_back(s);
  }
  return r;
}

void BM_CaseProtocolPage(benchmark::State& state) {
  useSourceTree();
  // range(0) is the number of steps, 1,000 or 10,000. The records are built before the loop and so
  // are not timed.
  const records recs = makeRecords(static_cast<int>(state.range(0)));
  // As the route table serves the page.
  const http::Handler page =
      vnx::web::handler::Serve({.needs = Records::CaseProtocol, .may = &Permissions::DisplayProject},
                               vnx::web::handler::display::CaseProtocolsGet);
  std::size_t bytes = 0;
  for (auto _ : state) {
    http::Request r = http::testing::MakeRequest("GET", "/bench%20owner/Generated/protocols/testcases/Long%20case/1");
    // Renders for a visitor who is not signed in; makeRecords makes the project public.
    middleware::AttachUser(r, std::nullopt);
    middleware::AddToContext(r, middleware::kProjectKey, recs.project);
    middleware::AddToContext(r, middleware::kTestCaseKey, recs.testCase);
    middleware::AddToContext(r, middleware::kProtocolKey, recs.protocol);
    http::testing::RecordingResponse w;
    page(w, r);
    // An error answer would be short whatever the number of steps and would spoil the fitted
    // growth.
    if (w.Status() != 200) {
      state.SkipWithError("the protocol page did not render");
      break;
    }
    bytes = w.Body().size();
  }
  state.counters["page_bytes"] = static_cast<double>(bytes);
  // Tells the library which size this time belongs to; Complexity() below needs it for its fit.
  state.SetComplexityN(state.range(0));
}
// Without an argument Complexity() picks the curve that fits best. Ten times the steps should take
// about ten times as long; growth with the square would show as about a hundred times.
BENCHMARK(BM_CaseProtocolPage)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace

BENCHMARK_MAIN();
