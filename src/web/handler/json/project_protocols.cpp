#include "web/handler/json/project_protocols.h"

#include <utility>
#include <vector>

#include "web/errors/errors.h"
#include "web/handler/context_entities.h"
#include "web/handler/json/answer.h"
#include "web/handler/ready_errors.h"

namespace vnx::web::handler::json {

namespace base = platform::base;
namespace http = platform::http;

http::Handler CasesProtocolsGet(const Stores& stores) {
  return [protocols = Require(stores.caseProtocols, "CasesProtocolsGet", "caseProtocols")](http::ResponseWriter& w,
                                                                                           http::Request& r) {
    ContextEntities c = GetContextEntities(r);
    if (c.Project == nullptr) return c.Err.Respond(w);
    if (!c.Project->GetPermissions(c.User.get()).DisplayProject) return errors::Respond(UnauthorizedAccess(r), w);
    auto list = protocols->ReadCaseProtocols(c.Project->ID());
    if (!list.Ok()) return errors::Handle(list.Err(), w, r);
    if (auto written = WriteProtocols(w, std::move(*list)); !written.Ok()) return errors::Handle(written.Err(), w, r);
  };
}

http::Handler SequencesProtocolsGet(const Stores& stores) {
  return [protocols = Require(stores.sequenceProtocols, "SequencesProtocolsGet", "sequenceProtocols")](
             http::ResponseWriter& w, http::Request& r) {
    ContextEntities c = GetContextEntities(r);
    if (c.Project == nullptr) return c.Err.Respond(w);
    if (!c.Project->GetPermissions(c.User.get()).DisplayProject) return errors::Respond(UnauthorizedAccess(r), w);
    auto list = protocols->ReadSequenceProtocols(c.Project->ID());
    if (!list.Ok()) return errors::Handle(list.Err(), w, r);
    if (auto written = WriteProtocols(w, std::move(*list)); !written.Ok()) return errors::Handle(written.Err(), w, r);
  };
}

}  // namespace vnx::web::handler::json
