#include "web/handler/json/protocols.h"

#include <utility>

#include "platform/base/json.h"
#include "web/errors/errors.h"
#include "web/handler/context_entities.h"
#include "web/handler/json/answer.h"
#include "web/handler/ready_errors.h"

namespace vnx::web::handler::json {

namespace http = platform::http;

http::Handler CaseProtocolsGet(const Stores& stores) {
  return [protocols = Require(stores.caseProtocols, "CaseProtocolsGet", "caseProtocols")](http::ResponseWriter& w,
                                                                                          http::Request& r) {
    ContextEntities c = GetContextEntities(r);
    if (c.Project == nullptr || c.Case == nullptr) return c.Err.Respond(w);
    if (!c.Project->GetPermissions(c.User.get()).DisplayProject) return errors::Respond(UnauthorizedAccess(r), w);
    auto list = protocols->ReadCaseProtocols(domain::id::NewTestID(c.Case->Project, c.Case->Name, true));
    if (!list.Ok()) return errors::Handle(list.Err(), w, r);
    if (auto written = WriteProtocols(w, std::move(*list)); !written.Ok()) return errors::Handle(written.Err(), w, r);
  };
}

http::Handler SequenceProtocolsGet(const Stores& stores) {
  return [protocols = Require(stores.sequenceProtocols, "SequenceProtocolsGet", "sequenceProtocols")](
             http::ResponseWriter& w, http::Request& r) {
    ContextEntities c = GetContextEntities(r);
    if (c.Project == nullptr || c.Sequence == nullptr) return c.Err.Respond(w);
    if (!c.Project->GetPermissions(c.User.get()).DisplayProject) return errors::Respond(UnauthorizedAccess(r), w);
    auto list = protocols->ReadSequenceProtocols(domain::id::NewTestID(c.Sequence->Project, c.Sequence->Name, false));
    if (!list.Ok()) return errors::Handle(list.Err(), w, r);
    if (auto written = WriteProtocols(w, std::move(*list)); !written.Ok()) return errors::Handle(written.Err(), w, r);
  };
}

}  // namespace vnx::web::handler::json
