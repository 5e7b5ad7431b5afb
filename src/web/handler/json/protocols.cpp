/*
 * Builds the endpoint bodies that answer with the protocols of the one case or sequence the
 * request's entities carry. Each factory takes its stores out of the record when it is called and
 * keeps them in the captures of the body it returns. For each request that body makes the ID of
 * the test and leaves the answer to WriteProtocols.
 */
#include "web/handler/json/protocols.h"

#include <utility>

#include "platform/base/json.h"
#include "web/handler/json/answer.h"
#include "web/handler/ready_errors.h"

namespace vnx::web::handler::json {

namespace http = platform::http;

Body CaseProtocolsGet(const Stores& stores) {
  return [protocols = Require(stores.caseProtocols, "CaseProtocolsGet", "caseProtocols"),
          held = RequireShared(stores.piecesAhead, "CaseProtocolsGet", "piecesAhead")](
             const Entities& e, http::ResponseWriter& w, http::Request& r) -> Outcome {
    const domain::test::Case& c = e.Case();
    const domain::id::TestID test = domain::id::NewTestID(c.Project, c.Name, domain::id::TestKind::Case);
    // The callback borrows the ID and the captured store by reference, so it is good only until
    // this body returns.
    return WriteProtocols(w, r, held, [&] { return protocols->ReadCaseProtocols(test); });
  };
}

Body SequenceProtocolsGet(const Stores& stores) {
  return [protocols = Require(stores.sequenceProtocols, "SequenceProtocolsGet", "sequenceProtocols"),
          held = RequireShared(stores.piecesAhead, "SequenceProtocolsGet", "piecesAhead")](
             const Entities& e, http::ResponseWriter& w, http::Request& r) -> Outcome {
    const domain::test::Sequence& s = e.Sequence();
    const domain::id::TestID test = domain::id::NewTestID(s.Project, s.Name, domain::id::TestKind::Sequence);
    return WriteProtocols(w, r, held, [&] { return protocols->ReadSequenceProtocols(test); });
  };
}

}  // namespace vnx::web::handler::json
