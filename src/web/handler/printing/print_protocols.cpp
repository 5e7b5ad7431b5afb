#include "web/handler/printing/print_protocols.h"

#include <utility>

#include "web/context/context.h"
#include "web/errors/errors.h"
#include "web/handler/context_entities.h"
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
context::Context selectionData(const http::Request& r, const ContextEntities& c) {
  Selection selection = GetSelection(r);
  context::Context data = context::New();
  data.WithUserInformation(r)
      .With("SelectedTestCase", std::move(selection.SelectedCase))
      .With("SelectedTestSequence", std::move(selection.SelectedSequence))
      .With("SelectedType", std::move(selection.SelectedType))
      .With("Project", c.Project);
  return data;
}

// The protocols of the chosen test are loaded by the page, so these pages
// read no store.
void printTabProtocols(const char* page, http::ResponseWriter& w, http::Request& r) {
  ContextEntities c = GetContextEntities(r);
  if (c.Project == nullptr) return c.Err.Respond(w);
  if (!c.Project->GetPermissions(c.User.get()).DisplayProject) return errors::Respond(UnauthorizedAccess(r), w);
  renderPage(selectionData(r, c), page, w, r);
}

}  // namespace

http::Handler ProtocolsListGet(const Stores& stores) {
  return [tcl = Require(stores.caseLister, "ProtocolsListGet", "caseLister"),
          tsl = Require(stores.sequenceLister, "ProtocolsListGet", "sequenceLister")](http::ResponseWriter& w,
                                                                                      http::Request& r) {
    ContextEntities c = GetContextEntities(r);
    if (c.Project == nullptr) return c.Err.Respond(w);
    if (!c.Project->GetPermissions(c.User.get()).DisplayProject) return errors::Respond(UnauthorizedAccess(r), w);

    const domain::id::ProjectID project = c.Project->ID();
    auto sequences = tsl->List(project);
    if (!sequences.Ok()) return errors::Handle(sequences.Err(), w, r);
    auto cases = tcl->List(project);
    if (!cases.Ok()) return errors::Handle(cases.Err(), w, r);

    context::Context data = selectionData(r, c);
    data.With("TestCases", std::move(*cases)).With("TestSequences", std::move(*sequences));
    renderPage(data, kListPage, w, r);
  };
}

void CaseProtocolsGet(http::ResponseWriter& w, http::Request& r) { printTabProtocols(kCaseProtocolsPage, w, r); }

void SequenceProtocolsGet(http::ResponseWriter& w, http::Request& r) {
  printTabProtocols(kSequenceProtocolsPage, w, r);
}

}  // namespace vnx::web::handler::printing
