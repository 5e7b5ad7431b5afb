#pragma once

// The protocols of all tests of a project as JSON, for the protocol list's
// script (CasesProtocolsGet, SequencesProtocolsGet). Newest first by
// execution date. A protocol marked anonymous carries no tester's name.

#include "web/handler/json/stores.h"
#include "web/handler/route.h"

namespace vnx::web::handler::json {

Body CasesProtocolsGet(const Stores& stores);      // caseProtocols
Body SequencesProtocolsGet(const Stores& stores);  // sequenceProtocols

}  // namespace vnx::web::handler::json
