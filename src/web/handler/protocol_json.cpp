#include "web/handler/protocol_json.h"

namespace vnx::web::handler {

namespace base = platform::base;

namespace {

template <class Protocol>
base::Json withoutAnonymousTester(const Protocol& protocol) {
  base::Json json = ToJson(protocol);
  if (protocol.IsAnonymous) json["UserName"] = "";
  return json;
}

}  // namespace

base::Json ProtocolJson(const domain::test::CaseExecutionProtocol& protocol) {
  return withoutAnonymousTester(protocol);
}

base::Json ProtocolJson(const domain::test::SequenceExecutionProtocol& protocol) {
  return withoutAnonymousTester(protocol);
}

}  // namespace vnx::web::handler
