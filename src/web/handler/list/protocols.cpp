/*
 * Serves the protocol list page of a project. ProtocolsGet keeps the two test stores in its
 * closure; at each request it reads the names of the sequences and cases, takes the tester's
 * choice from the request and passes all of it to the project page. The protocols themselves are
 * not read here.
 */
#include "web/handler/list/protocols.h"

#include <utility>

#include "platform/base/text.h"
#include "platform/http/values.h"

#include "web/context/context.h"
#include "web/handler/memory_release.h"
#include "web/handler/project_page.h"
#include "web/handler/test_records.h"

namespace vnx::web::handler::list {

namespace http = platform::http;

namespace {
constexpr const char* kListPage = "tab-project/protocols/list";
}  // namespace

Body ProtocolsGet(const Stores& stores) {
  return [tcl = Require(stores.cases, "ProtocolsGet", "cases"),
          tsl = Require(stores.sequences, "ProtocolsGet", "sequences")](const Entities& e, http::ResponseWriter& w,
                                                                        http::Request& r) -> Outcome {
    // Declared first and therefore destroyed last, after the name lists and the page data below
    // have been freed.
    ReleaseMemoryAfter release(w);
    const domain::id::ProjectID project = e.Project().ID();
    // The page shows the names only.
    auto sequences = tsl->ListNames(project);
    // Both lists are checked before rendering starts, so a failure of either is answered as an
    // error and not as a partial page.
    if (!sequences.Ok()) return sequences.Err();
    auto cases = tcl->ListNames(project);
    if (!cases.Ok()) return cases.Err();
    Selection selection = GetSelection(r);

    context::Context data = context::New();
    data.WithUserInformation(r)
        .With("SelectedTestCase", std::move(selection.SelectedCase))
        .With("SelectedTestSequence", std::move(selection.SelectedSequence))
        .With("SelectedType", std::move(selection.SelectedType))
        .With("Project", e.Shared().Project)
        .With("TestCases", std::move(*cases))
        .With("TestSequences", std::move(*sequences));
    RenderProjectPage(data, {kListPage}, w, r);
    return Answered();
  };
}

}  // namespace vnx::web::handler::list
