#pragma once

// The protocols of one test as JSON, for the protocol list's script
// (CaseProtocolsGet, SequenceProtocolsGet). Every protocol of the test, of
// all its versions, newest first by execution date; status 200 and no content
// type of its own.

#include <memory>

#include "web/handler/json/stores.h"
#include "web/handler/route.h"

namespace vnx::web::handler::json {

Body CaseProtocolsGet(const Stores& stores);      // caseProtocols
Body SequenceProtocolsGet(const Stores& stores);  // sequenceProtocols

}  // namespace vnx::web::handler::json
