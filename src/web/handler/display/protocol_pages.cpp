/*
 * Answers the two pages that show one stored protocol, that of a test case or that of a test
 * sequence. Both take the project, the test and the protocol from the request's shared entities,
 * look up the version that was executed, and hand everything to the project page under the names
 * given here. The sequence page also reads the protocol of each case listed in the sequence's
 * protocol, and one failing read replaces the whole page with an error.
 */
#include "web/handler/display/protocol_pages.h"

#include <string>
#include <utility>
#include <vector>

#include "web/context/context.h"
#include "web/errors/errors.h"
#include "web/handler/context_entities.h"
#include "web/handler/project_page.h"
#include "web/handler/protocol_records.h"
#include "web/handler/test_records.h"

namespace vnx::web::handler::display {

namespace http = platform::http;
namespace test = domain::test;

namespace {

constexpr const char* kCasePage = "tab-project/protocols/testcase";
constexpr const char* kSequencePage = "tab-project/protocols/testsequence";

constexpr std::string_view kRetrieveTitle = "Can't retrieve protocols";
constexpr std::string_view kRetrieveMessage = "The protocols for the testcase could not be retrieved from the store";
constexpr std::string_view kRetrieveLog = "cannot retrieve case protocols for sequence";

// The executed version: the first of the newest-first list whose number is
// the protocol's, or an empty version.
template <class V>
V executedVersion(const std::vector<V>& versions, int32_t nr) {
  for (const V& v : versions) {
    if (v.VersionNr == nr) return v;
  }
  // Reached for an empty list or an unmatched number, such as 4 against versions 3, 2 and 1; the
  // page is then still rendered, with a default version.
  return V{};
}

// The one selected value is stored under both the case and the sequence name, so either page can
// start from the same context.
context::Context pageData(const http::Request& r) {
  std::string selected = r.FormValue(kSelectedValue);
  context::Context data = context::New();
  data.WithUserInformation(r)
      .With("SelectedTestCase", selected)
      .With("SelectedTestSequence", selected)
      .With("SelectedType", r.FormValue(kTypeValue));
  return data;
}

}  // namespace

// Case and CaseProtocol are dereferenced unchecked, so the route must have loaded both before this
// runs.
Outcome CaseProtocolsGet(const Entities& e, http::ResponseWriter& w, http::Request& r) {
  const ContextEntities& c = e.Shared();
  context::Context data = pageData(r);
  data.With("Project", c.Project)
      .With("Protocol", c.CaseProtocol)
      .With("TestCase", c.Case)
      .With("TestCaseVersion", executedVersion(c.Case->TestCaseVersions, c.CaseProtocol->TestVersion.TestVersion()));
  RenderProjectPage(data, {kCasePage}, w, r);
  return Answered();
}

// The lister is required once, when the handler is made, and then kept by the closure for its
// requests. Sequence and SequenceProtocol must be loaded by the route.
Body SequenceProtocolsGet(const Stores& stores) {
  return [lister = Require(stores.caseProtocols, "SequenceProtocolsGet", "caseProtocols")](
             const Entities& e, http::ResponseWriter& w, http::Request& r) -> Outcome {
    const ContextEntities& c = e.Shared();
    test::SequenceVersion version =
        executedVersion(c.Sequence->SequenceVersions, c.SequenceProtocol->TestVersion.TestVersion());
    std::vector<test::CaseExecutionProtocol> caseProtocols;
    caseProtocols.reserve(c.SequenceProtocol->CaseExecutionProtocols.size());
    // One read per id, in the order of the protocol, which the page's list keeps; an id listed
    // twice is read and listed twice.
    for (const auto& id : c.SequenceProtocol->CaseExecutionProtocols) {
      auto protocol = lister->GetCaseExecutionProtocol(id);
      // The first failure ends the request before anything is rendered, so no partial list is
      // shown.
      if (!protocol.Ok()) {
        return errors::ConstructStd(http::kStatusInternalServerError, kRetrieveTitle, kRetrieveMessage, &r)
            .WithLog(kRetrieveLog)
            .WithStackTrace(1)
            .WithCause(protocol.Err())
            .WithRequestDump(r)
            .Finish();
      }
      caseProtocols.push_back(std::move(*protocol));
    }

    context::Context data = pageData(r);
    data.With("Project", c.Project)
        .With("Protocol", c.SequenceProtocol)
        .With("TestSequence", c.Sequence)
        .With("TestSequenceVersion", std::move(version))
        .With("CaseProtocols", std::move(caseProtocols));
    RenderProjectPage(data, {kSequencePage}, w, r);
    return Answered();
  };
}

}  // namespace vnx::web::handler::display
