#include "web/handler/protocol_json.h"

#include <string>
#include <string_view>
#include <type_traits>

#include "platform/base/json_fields.h"

namespace vnx::web::handler {

namespace base = platform::base;

namespace {

template <class Protocol>
base::Json withoutAnonymousTester(const Protocol& protocol) {
  base::Json json = ToJson(protocol);
  if (protocol.IsAnonymous) json["UserName"] = "";
  return json;
}

// The protocol by its table, "UserName" left empty where the tree form
// leaves it empty.
template <class Protocol>
void writeWithoutAnonymousTester(base::JsonWriter& w, const Protocol& protocol) {
  w.BeginObject();
  JsonFieldsOf(protocol).ForEach(protocol, [&](std::string_view key, const auto& value) {
    w.Key(key);
    if constexpr (std::is_same_v<std::decay_t<decltype(value)>, std::string>) {
      if (protocol.IsAnonymous && &value == &protocol.UserName) {
        w.String("");
        return;
      }
    }
    base::WriteJsonValue(w, value, domain::test::ProtocolJsonHooks{});
  });
  w.EndObject();
}

}  // namespace

base::Json ProtocolJson(const domain::test::CaseExecutionProtocol& protocol) {
  return withoutAnonymousTester(protocol);
}

base::Json ProtocolJson(const domain::test::SequenceExecutionProtocol& protocol) {
  return withoutAnonymousTester(protocol);
}

void WriteProtocolJson(base::JsonWriter& w, const domain::test::CaseExecutionProtocol& protocol) {
  writeWithoutAnonymousTester(w, protocol);
}

void WriteProtocolJson(base::JsonWriter& w, const domain::test::SequenceExecutionProtocol& protocol) {
  writeWithoutAnonymousTester(w, protocol);
}

}  // namespace vnx::web::handler
