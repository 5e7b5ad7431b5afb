#include "web/handler/json/protocols.h"

#include <utility>

#include "platform/base/json.h"
#include "web/handler/json/answer.h"
#include "web/handler/ready_errors.h"

namespace vnx::web::handler::json {

namespace http = platform::http;

Body CaseProtocolsGet(const Stores& stores) {
  return [protocols = Require(stores.caseProtocols, "CaseProtocolsGet", "caseProtocols")](
             const Entities& e, http::ResponseWriter& w, http::Request&) -> Outcome {
    const domain::test::Case& c = e.Case();
    auto list = protocols->ReadCaseProtocols(domain::id::NewTestID(c.Project, c.Name, domain::id::TestKind::Case));
    if (!list.Ok()) return list.Err();
    return WriteProtocols(w, std::move(*list));
  };
}

Body SequenceProtocolsGet(const Stores& stores) {
  return [protocols = Require(stores.sequenceProtocols, "SequenceProtocolsGet", "sequenceProtocols")](
             const Entities& e, http::ResponseWriter& w, http::Request&) -> Outcome {
    const domain::test::Sequence& s = e.Sequence();
    auto list =
        protocols->ReadSequenceProtocols(domain::id::NewTestID(s.Project, s.Name, domain::id::TestKind::Sequence));
    if (!list.Ok()) return list.Err();
    return WriteProtocols(w, std::move(*list));
  };
}

}  // namespace vnx::web::handler::json
