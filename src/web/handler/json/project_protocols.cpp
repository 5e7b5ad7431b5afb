#include "web/handler/json/project_protocols.h"

#include <utility>
#include <vector>

#include "web/handler/json/answer.h"
#include "web/handler/ready_errors.h"

namespace vnx::web::handler::json {

namespace base = platform::base;
namespace http = platform::http;

Body CasesProtocolsGet(const Stores& stores) {
  return [protocols = Require(stores.caseProtocols, "CasesProtocolsGet", "caseProtocols")](
             const Entities& e, http::ResponseWriter& w, http::Request&) -> Outcome {
    auto list = protocols->ReadCaseProtocols(e.Project().ID());
    if (!list.Ok()) return list.Err();
    return WriteProtocols(w, std::move(*list));
  };
}

Body SequencesProtocolsGet(const Stores& stores) {
  return [protocols = Require(stores.sequenceProtocols, "SequencesProtocolsGet", "sequenceProtocols")](
             const Entities& e, http::ResponseWriter& w, http::Request&) -> Outcome {
    auto list = protocols->ReadSequenceProtocols(e.Project().ID());
    if (!list.Ok()) return list.Err();
    return WriteProtocols(w, std::move(*list));
  };
}

}  // namespace vnx::web::handler::json
