#pragma once

// The protocols of all tests of a project as JSON, for the protocol list's
// script:
//
//   GET …/protocols/testcases/       CasesProtocolsGet      DisplayProject
//   GET …/protocols/testsequences/   SequencesProtocolsGet  DisplayProject
//
// Newest first by execution date. A protocol marked anonymous carries no
// tester's name.

#include "platform/http/handler.h"
#include "web/handler/json/stores.h"

namespace vnx::web::handler::json {

platform::http::Handler CasesProtocolsGet(const Stores& stores);      // caseProtocols
platform::http::Handler SequencesProtocolsGet(const Stores& stores);  // sequenceProtocols

}  // namespace vnx::web::handler::json
