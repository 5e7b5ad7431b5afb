#pragma once

// What the PDF documents read, by name. The routing fills in one record and
// hands it to both handlers; each constructor takes the fields it names and
// refuses to be built without them.

#include <memory>

#include "web/handler/stores.h"

namespace vnx::web::handler::printing {

struct Stores {
  // ProtocolCasePdf: the protocols of the case; ProtocolSequencePdf: the
  // case protocols of the run.
  std::shared_ptr<const CaseProtocolLister> caseProtocols;
  // ProtocolSequencePdf: the protocols of the sequence and the cases of the
  // run's case protocols, as they are stored now.
  std::shared_ptr<const SequenceProtocolLister> sequenceProtocols;
  std::shared_ptr<const TestCaseGetter> cases;
};

}  // namespace vnx::web::handler::printing
