#pragma once

// Protocols as the JSON answers show them. A tester who marks a run
// anonymous is named in no answer: the stored record keeps the name (the
// tester's own pages and the operator may need it), but every JSON writer
// of protocols goes through these functions, which write the protocols by
// their field tables with domain::test::WithoutAnonymousTester and so leave
// "UserName" empty for an anonymous protocol.

#include "domain/test/protocol.h"
#include "platform/base/json.h"

namespace vnx::web::handler {

platform::base::Json ProtocolJson(const domain::test::CaseExecutionProtocol& protocol);
platform::base::Json ProtocolJson(const domain::test::SequenceExecutionProtocol& protocol);

// The text of ProtocolJson, written straight from the record without a tree
// in between (the same walk of the same table), for the long protocol lists.
void WriteProtocolJson(platform::base::JsonWriter& w, const domain::test::CaseExecutionProtocol& protocol);
void WriteProtocolJson(platform::base::JsonWriter& w, const domain::test::SequenceExecutionProtocol& protocol);

}  // namespace vnx::web::handler
