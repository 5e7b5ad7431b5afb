#pragma once

// What the JSON endpoints read, by name. The routing fills in one record
// and hands it to every endpoint of the family; each constructor takes the
// fields it names and refuses to be built without them.

#include <memory>

#include "web/handler/stores.h"

namespace vnx::web::handler::json {

struct Stores {
  std::shared_ptr<const CaseProtocolLister> caseProtocols;          // CaseProtocolsGet
  std::shared_ptr<const SequenceProtocolLister> sequenceProtocols;  // SequenceProtocolsGet
};

}  // namespace vnx::web::handler::json
