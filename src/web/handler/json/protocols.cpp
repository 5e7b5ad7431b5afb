#include "web/handler/json/protocols.h"

#include <algorithm>
#include <utility>

#include "platform/base/json.h"
#include "web/errors/errors.h"
#include "web/handler/context_entities.h"
#include "web/handler/ready_errors.h"

namespace vnx::web::handler::json {

namespace http = platform::http;

namespace {

template <class P>
void answer(std::vector<P> protocols, http::ResponseWriter& w) {
  std::stable_sort(protocols.begin(), protocols.end(), [](const P& a, const P& b) {
    return a.ExecutionDate.UnixNano() > b.ExecutionDate.UnixNano();
  });
  platform::base::Json list = platform::base::Json::array();
  for (const P& p : protocols) {
    platform::base::Json json = ToJson(p);
    // A protocol recorded as anonymous never hands out its tester.
    if (p.IsAnonymous) json["UserName"] = "";
    list.push_back(std::move(json));
  }
  w.WriteHeader(http::kStatusOK);
  w.Write(platform::base::ToJsonText(list));
}

}  // namespace

http::Handler CaseProtocolsGet(const Stores& stores) {
  return [protocols = Require(stores.caseProtocols, "CaseProtocolsGet", "caseProtocols")](http::ResponseWriter& w,
                                                                                          http::Request& r) {
    ContextEntities c = GetContextEntities(r);
    if (c.Project == nullptr || c.Case == nullptr) return c.Err.Respond(w);
    if (!c.Project->GetPermissions(c.User.get()).DisplayProject) return errors::Respond(UnauthorizedAccess(r), w);
    auto list = protocols->GetCaseExecutionProtocols(domain::id::NewTestID(c.Case->Project, c.Case->Name, true));
    if (!list.Ok()) return errors::Handle(list.Err(), w, r);
    answer(std::move(*list), w);
  };
}

http::Handler SequenceProtocolsGet(const Stores& stores) {
  return [protocols = Require(stores.sequenceProtocols, "SequenceProtocolsGet", "sequenceProtocols")](
             http::ResponseWriter& w, http::Request& r) {
    ContextEntities c = GetContextEntities(r);
    if (c.Project == nullptr || c.Sequence == nullptr) return c.Err.Respond(w);
    if (!c.Project->GetPermissions(c.User.get()).DisplayProject) return errors::Respond(UnauthorizedAccess(r), w);
    auto list =
        protocols->GetSequenceExecutionProtocols(domain::id::NewTestID(c.Sequence->Project, c.Sequence->Name, false));
    if (!list.Ok()) return errors::Handle(list.Err(), w, r);
    answer(std::move(*list), w);
  };
}

}  // namespace vnx::web::handler::json
