/*
 * Turns case and sequence protocols into JSON, as a tree or as text streamed into a writer, by
 * walking their field tables. All four functions pass WithoutAnonymousTester, so both forms leave
 * out an anonymous tester's name alike.
 */
#include "web/handler/protocol_json.h"

#include "platform/base/json_fields.h"

namespace vnx::web::handler {

namespace base = platform::base;
using domain::test::WithoutAnonymousTester;

base::Json ProtocolJson(const domain::test::CaseExecutionProtocol& protocol) {
  return base::JsonTreeOf(protocol, WithoutAnonymousTester{});
}

base::Json ProtocolJson(const domain::test::SequenceExecutionProtocol& protocol) {
  return base::JsonTreeOf(protocol, WithoutAnonymousTester{});
}

void WriteProtocolJson(base::JsonWriter& w, const domain::test::CaseExecutionProtocol& protocol) {
  base::WriteJsonValue(w, protocol, WithoutAnonymousTester{});
}

void WriteProtocolJson(base::JsonWriter& w, const domain::test::SequenceExecutionProtocol& protocol) {
  base::WriteJsonValue(w, protocol, WithoutAnonymousTester{});
}

}  // namespace vnx::web::handler
