/*
 * Answers the requests for four printable HTML pages: the lists of a project's cases and
 * sequences, and the view of a single case or sequence. Each factory takes what it needs from the
 * stores while the route's body is built, and the lambda it returns answers the requests. The list
 * bodies load their tests through a lister; the single views take the test already resolved in the
 * entities, then settle its version and testers. Every path fills a context and ends in
 * renderPrint, and a failed lookup returns its error before anything is rendered.
 */
#include "web/handler/printing/print_views.h"

#include <memory>
#include <utility>

#include "domain/duration/duration.h"
#include "web/context/context.h"
#include "web/handler/memory_release.h"
#include "web/handler/project_page.h"
#include "web/handler/ready_errors.h"
#include "web/handler/test_pages.h"
#include "web/handler/test_records.h"
#include "web/handler/version.h"

namespace vnx::web::handler::printing {

namespace http = platform::http;
namespace test = domain::test;

namespace {

constexpr const char* kCaseListPage = "tab-project/testcases/list-print";
constexpr const char* kCasePage = "tab-project/testcases/show-print";
constexpr const char* kSequenceListPage = "tab-project/testsequences/list-print";
constexpr const char* kSequencePage = "tab-project/testsequences/show-print";

// The print frame around the page, or the page alone for a fragment.
void renderPrint(const context::Context& data, const char* page, http::ResponseWriter& w, const http::Request& r) {
  RenderProjectPage(data, {page}, w, r, FullPage::Print);
}

// Takes the case as a shared_ptr, not a plain reference, because the context has to share its
// ownership while the page is rendered.
Outcome printTestCase(const std::shared_ptr<domain::project::Project>& project,
                      const std::shared_ptr<test::Case>& testCase, const store::TaskAssigneeLister& assignees,
                      http::ResponseWriter& w, const http::Request& r) {
  // The version comes first because the testers are looked up from that version's own Tester
  // entry.
  auto version = GetTestCaseVersion(r, std::as_const(*testCase));
  if (!version.Ok()) return version.Err();
  auto testers = AssignedTesters((*version)->Tester, testCase->ID(),
                                 {.project = testCase->ProjectID, .test = testCase->Id}, &assignees);
  if (!testers.Ok()) return testers.Err();

  // Whole hours, not reduced to days: a case of 26 hours prints 26.
  const domain::duration::HHMMSS d = (*version)->Duration.ConvertToHHMMSS();
  // The parts are passed on separately, so 1565 minutes reach the page as 26, 5 and 0.
  context::Context data = context::New();
  // TestCaseVersion uses shared_ptr's aliasing constructor: it points at the version found in the
  // case but counts as an owner of the case. The version is thus not copied, and it can't outlive
  // the case that holds it.
  data.WithUserInformation(r)
      .With("Project", project)
      .With("TestCase", testCase)
      .With("TestCaseVersion", std::shared_ptr<const test::CaseVersion>(testCase, *version))
      .With("DurationHours", d.Hours)
      .With("DurationMin", d.Minutes)
      .With("DurationSec", d.Seconds);
  WithAssignment(data, std::move(*testers));
  renderPrint(data, kCasePage, w, r);
  return Answered();
}

// Follows the same steps as printTestCase, without a duration.
Outcome printTestSequence(const std::shared_ptr<domain::project::Project>& project,
                          const std::shared_ptr<test::Sequence>& sequence, const store::TaskAssigneeLister& assignees,
                          http::ResponseWriter& w, const http::Request& r) {
  auto version = GetTestSequenceVersion(r, std::as_const(*sequence));
  if (!version.Ok()) return version.Err();
  auto testers = AssignedTesters((*version)->Tester, sequence->ID(),
                                 {.project = sequence->ProjectId, .test = sequence->Id}, &assignees);
  if (!testers.Ok()) return testers.Err();

  // The version shares ownership of its sequence through the aliasing constructor, as in
  // printTestCase.
  context::Context data = context::New();
  data.WithUserInformation(r)
      .With("Project", project)
      .With("TestSequence", sequence)
      .With("TestSequenceVersion", std::shared_ptr<const test::SequenceVersion>(sequence, *version));
  WithAssignment(data, std::move(*testers));
  renderPrint(data, kSequencePage, w, r);
  return Answered();
}

}  // namespace

// Require runs in the lambda's capture, thus once when the body is built and not on each request.
Body CasesListGet(const Stores& stores) {
  return [lister = Require(stores.caseLister, "CasesListGet", "caseLister")](const Entities& e, http::ResponseWriter& w,
                                                                             http::Request& r) -> Outcome {
    // Every case of the project, whole: a page as large as the lists'.
    ReleaseMemoryAfter release(w);
    // The release guard is declared before the list and the context, so it's destroyed after both,
    // when their memory has already been given back.
    auto cases = lister->List(e.Project().ID());
    if (!cases.Ok()) return cases.Err();

    context::Context data = context::New();
    data.WithUserInformation(r).With("Project", e.Shared().Project).With("TestCases", std::move(*cases));
    renderPrint(data, kCaseListPage, w, r);
    return Answered();
  };
}

Body SequencesListGet(const Stores& stores) {
  return [lister = Require(stores.sequenceLister, "SequencesListGet", "sequenceLister")](
             const Entities& e, http::ResponseWriter& w, http::Request& r) -> Outcome {
    // Must stay the first local, for the order of destruction described in CasesListGet.
    ReleaseMemoryAfter release(w);
    auto sequences = lister->List(e.Project().ID());
    if (!sequences.Ok()) return sequences.Err();

    context::Context data = context::New();
    data.WithUserInformation(r).With("Project", e.Shared().Project).With("TestSequences", std::move(*sequences));
    renderPrint(data, kSequenceListPage, w, r);
    return Answered();
  };
}

// Only the assignees are needed from the stores, since the entities already carry the project and
// the case.
Body CaseGet(const Stores& stores) {
  return [assignees = Require(stores.assignees, "CaseGet", "assignees")](const Entities& e, http::ResponseWriter& w,
                                                                         http::Request& r) -> Outcome {
    return printTestCase(e.Shared().Project, e.Shared().Case, *assignees, w, r);
  };
}

Body SequenceGet(const Stores& stores) {
  return [assignees = Require(stores.assignees, "SequenceGet", "assignees")](const Entities& e, http::ResponseWriter& w,
                                                                             http::Request& r) -> Outcome {
    return printTestSequence(e.Shared().Project, e.Shared().Sequence, *assignees, w, r);
  };
}

}  // namespace vnx::web::handler::printing
