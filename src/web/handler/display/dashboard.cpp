#include "web/handler/display/dashboard.h"

#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "domain/dashboard/dashboard.h"
#include "platform/base/log.h"
#include "platform/template/value.h"
#include "web/context/context.h"
#include "web/errors/errors.h"
#include "web/handler/memory_release.h"
#include "web/handler/page_tree.h"
#include "web/handler/project_page.h"
#include "web/handler/test_records.h"
#include "web/templates/templates.h"

namespace vnx::web::handler::display {

namespace base = platform::base;
namespace http = platform::http;
namespace test = domain::test;
namespace dashboard = domain::dashboard;
namespace tmpl = platform::tmpl;

namespace {

constexpr const char* kProjectGoneTitle = "The project you requested doesn't exist.";
constexpr const char* kProjectGoneMessage = "It seems that you requested a project that doesn't exist anymore.";
constexpr const char* kCellTemplate = "dashboard-result";

// Everything the page shows, held together: the matrices point into the
// project and the tests.
struct dashboardPage {
  domain::project::Project project;
  std::vector<test::Case> cases;
  std::vector<test::Sequence> sequences;
  dashboard::Dashboard caseMatrix;
  dashboard::Dashboard_Sequences sequenceMatrix;
};

// The dashboard's lists read one after the other: a list that cannot be
// read is left empty, and the page shows the other.
void listTestsOneByOne(dashboardPage& page, const domain::id::ProjectID& id, const TestCaseLister& caseLister,
                       const TestSequenceLister& sequenceLister) {
  if (auto cases = caseLister.ListForDashboard(id); cases.Ok()) {
    page.cases = std::move(*cases);
  } else {
    base::LogPrint(
        fmt::format("Unable to list the test cases of {} for the dashboard: {}", id.String(), cases.Err().Message()));
  }
  if (auto sequences = sequenceLister.ListForDashboard(id); sequences.Ok()) {
    page.sequences = std::move(*sequences);
  } else {
    base::LogPrint(fmt::format("Unable to list the test sequences of {} for the dashboard.", id.String()));
    base::LogPrint(fmt::format("Error: {}", sequences.Err().Message()));
  }
}

// Every cell of the matrices shows one of the five results, and what a
// cell writes depends on its result alone: each is printed once for the
// page, by the template that prints a cell, and the matrices write the
// printed ones by the result's number. Nothing when the tree could not be
// built (the page answers that failure) or a cell could not be printed.
std::optional<tmpl::Value> printedCells(const templates::LoadedTemplate& tree) {
  if (tree.Failure() != nullptr) return std::nullopt;
  const tmpl::Set set = tree.Get();
  tmpl::List cells;
  for (const test::Result result : {test::Result::NotAssessed, test::Result::Pass, test::Result::PartiallySuccessful,
                                    test::Result::Fail, test::Result::NotApplicable}) {
    auto cell = set.Execute(kCellTemplate, tmpl::ValueOf(std::make_shared<const test::Result>(result)));
    if (!cell.Ok()) return std::nullopt;
    cells.push_back(tmpl::Value::Trusted(std::move(*cell)));
  }
  return tmpl::Value(std::move(cells));
}

}  // namespace

Body DashboardGet(const Stores& stores) {
  constexpr std::string_view kName = "DashboardGet";
  return [projects = Require(stores.projects, kName, "projects"), caseLister = Require(stores.cases, kName, "cases"),
          sequenceLister = Require(stores.sequences, kName, "sequences"),
          caseProtocolLister = Require(stores.caseProtocols, kName, "caseProtocols"),
          sequenceProtocolLister = Require(stores.sequenceProtocols, kName, "sequenceProtocols")](
             const Entities& e, http::ResponseWriter& w, http::Request& r) -> Outcome {
    ReleaseMemoryAfter release(w);
    auto fresh = projects->Get(e.Project().ID());
    if (!fresh.Ok()) return fresh.Err();
    if (!fresh->has_value()) {
      return errors::ConstructStd(http::kStatusNotFound, kProjectGoneTitle, kProjectGoneMessage, &r)
          .WithLogf("The project {} was removed while its dashboard was asked for.", e.Project().ID().String())
          .WithStackTrace(1)
          .Finish();
    }
    auto page = std::make_shared<dashboardPage>();
    page->project = std::move(**fresh);
    const domain::id::ProjectID id = page->project.ID();

    // The cells show the latest results only: of the protocols, the latest
    // of each cell; of the tests, their newest versions.
    auto caseProtocols = caseProtocolLister->GetCaseProtocolMapForProject(id);
    if (!caseProtocols.Ok()) return caseProtocols.Err();
    auto sequenceProtocols = sequenceProtocolLister->GetSequenceProtocolMapForProject(id);
    if (!sequenceProtocols.Ok()) return sequenceProtocols.Err();

    // The tests read together, or else one list after the other, each on
    // its own when the other fails.
    auto together = sequenceLister->ListTestsForDashboard(id);
    if (together.Ok() && together->has_value()) {
      page->cases = std::move((*together)->cases);
      page->sequences = std::move((*together)->sequences);
    } else {
      listTestsOneByOne(*page, id, *caseLister, *sequenceLister);
    }

    page->caseMatrix =
        dashboard::NewDashboard(page->project, page->cases, std::move(*caseProtocols), dashboard::Cells::kResultsOnly);
    page->sequenceMatrix = dashboard::NewDashboard_Sequences(
        page->project, page->sequences, std::move(*sequenceProtocols), dashboard::Cells::kResultsOnly);

    std::shared_ptr<const dashboardPage> shown = page;
    context::Context data = context::New();
    data.WithUserInformation(r)
        .With("Project", std::shared_ptr<const domain::project::Project>(shown, &shown->project))
        .With("Dashboard", std::shared_ptr<const dashboard::Dashboard>(shown, &shown->caseMatrix))
        .With("DashboardSequences",
              std::shared_ptr<const dashboard::Dashboard_Sequences>(shown, &shown->sequenceMatrix));

    const PageTree view = ProjectPageTree(r, {"tab-project/dashboard/dashboard"});
    if (std::optional<tmpl::Value> cells = printedCells(view.tree)) data.With("DashboardCells", std::move(*cells));
    PrintTmpl(data, view.tree, view.entry, w, r);
    return Answered();
  };
}

}  // namespace vnx::web::handler::display
