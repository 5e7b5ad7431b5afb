#include "web/handler/printing/print_protocols.h"

#include <utility>

#include "web/context/context.h"
#include "web/handler/memory_release.h"
#include "web/handler/project_page.h"
#include "web/handler/ready_errors.h"
#include "web/handler/selection.h"
#include "web/handler/test_records.h"

namespace vnx::web::handler::printing {

namespace http = platform::http;

namespace {

constexpr const char* kListPage = "tab-project/protocols/list";
constexpr const char* kCaseProtocolsPage = "tab-project/protocols/testcase-print";
constexpr const char* kSequenceProtocolsPage = "tab-project/protocols/testsequence-print";

// The page below the project's tabs, or the page alone for a fragment.
void renderPage(const context::Context& data, const char* page, http::ResponseWriter& w, const http::Request& r) {
  RenderProjectPage(data, {page}, w, r);
}

// The data every protocol print page starts with: the choice, then the
// project.
context::Context selectionData(const http::Request& r, const Entities& e) {
  Selection selection = GetSelection(r);
  context::Context data = context::New();
  data.WithUserInformation(r)
      .With("SelectedTestCase", std::move(selection.SelectedCase))
      .With("SelectedTestSequence", std::move(selection.SelectedSequence))
      .With("SelectedType", std::move(selection.SelectedType))
      .With("Project", e.Shared().Project);
  return data;
}

// The protocols of the chosen test are loaded by the page, so these pages
// read no store.
Outcome printTabProtocols(const char* page, const Entities& e, http::ResponseWriter& w, http::Request& r) {
  renderPage(selectionData(r, e), page, w, r);
  return Answered();
}

}  // namespace

Body ProtocolsListGet(const Stores& stores) {
  return [tcl = Require(stores.caseLister, "ProtocolsListGet", "caseLister"),
          tsl = Require(stores.sequenceLister, "ProtocolsListGet", "sequenceLister")](
             const Entities& e, http::ResponseWriter& w, http::Request& r) -> Outcome {
    // Every case and sequence of the project: a page as large as the
    // lists'.
    ReleaseMemoryAfter release(w);
    const domain::id::ProjectID project = e.Project().ID();
    auto sequences = tsl->List(project);
    if (!sequences.Ok()) return sequences.Err();
    auto cases = tcl->List(project);
    if (!cases.Ok()) return cases.Err();

    context::Context data = selectionData(r, e);
    data.With("TestCases", std::move(*cases)).With("TestSequences", std::move(*sequences));
    renderPage(data, kListPage, w, r);
    return Answered();
  };
}

Outcome CaseProtocolsGet(const Entities& e, http::ResponseWriter& w, http::Request& r) {
  return printTabProtocols(kCaseProtocolsPage, e, w, r);
}

Outcome SequenceProtocolsGet(const Entities& e, http::ResponseWriter& w, http::Request& r) {
  return printTabProtocols(kSequenceProtocolsPage, e, w, r);
}

}  // namespace vnx::web::handler::printing
