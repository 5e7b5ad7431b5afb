/*
 * Answers a project's case and sequence protocols as JSON. Each factory binds its protocol source
 * and the shared piecesAhead once, when the body is built; each request then leaves the writing to
 * WriteProtocols.
 */
#include "web/handler/json/project_protocols.h"

#include <utility>
#include <vector>

#include "web/handler/json/answer.h"
#include "web/handler/ready_errors.h"

namespace vnx::web::handler::json {

namespace base = platform::base;
namespace http = platform::http;

Body CasesProtocolsGet(const Stores& stores) {
  return [protocols = Require(stores.caseProtocols, "CasesProtocolsGet", "caseProtocols"),
          held = RequireShared(stores.piecesAhead, "CasesProtocolsGet", "piecesAhead")](
             const Entities& e, http::ResponseWriter& w, http::Request& r) -> Outcome {
    // The read is passed as a callback, so WriteProtocols decides when it starts and receives its
    // error, if there is one.
    return WriteProtocols(w, r, held, [&] { return protocols->ReadCaseProtocols(e.Project().ID()); });
  };
}

Body SequencesProtocolsGet(const Stores& stores) {
  return [protocols = Require(stores.sequenceProtocols, "SequencesProtocolsGet", "sequenceProtocols"),
          held = RequireShared(stores.piecesAhead, "SequencesProtocolsGet", "piecesAhead")](
             const Entities& e, http::ResponseWriter& w, http::Request& r) -> Outcome {
    return WriteProtocols(w, r, held, [&] { return protocols->ReadSequenceProtocols(e.Project().ID()); });
  };
}

}  // namespace vnx::web::handler::json
