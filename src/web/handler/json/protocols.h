#pragma once

// The protocols of one test as JSON, for the protocol list's script:
//
//   GET …/protocols/testcases/:testcase          CaseProtocolsGet      DisplayProject
//   GET …/protocols/testsequences/:testsequence  SequenceProtocolsGet  DisplayProject
//
// Every protocol of the test, of all its versions, newest first by
// execution date; status 200 and no content type of its own.

#include <memory>

#include "platform/http/handler.h"
#include "web/handler/json/stores.h"

namespace vnx::web::handler::json {

platform::http::Handler CaseProtocolsGet(const Stores& stores);      // caseProtocols
platform::http::Handler SequenceProtocolsGet(const Stores& stores);  // sequenceProtocols

}  // namespace vnx::web::handler::json
