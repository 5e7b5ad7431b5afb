#pragma once

// What the execution wizard stores and reads, by name. The routing fills in
// one record and hands it to the handlers of the family; each constructor
// takes the fields it names and refuses to be built without them.

#include <memory>

#include "domain/test/protocol_nr.h"
#include "store/case_store.h"
#include "store/protocol_store.h"

namespace vnx::web::handler::execution {

// The case protocols a run saves and reads back.
using CaseProtocolStore = store::CaseProtocolRecorder;

struct Stores {
  // The stored protocol numbers, for the next number of a test.
  std::shared_ptr<const domain::test::ProtocolLister> protocols{};
  std::shared_ptr<const CaseProtocolStore> caseProtocols{};
  // The save at the end of a sequence run.
  std::shared_ptr<const store::SequenceProtocolAdder> sequenceProtocols{};
  // The executed version, read afresh by the case's row before a save.
  std::shared_ptr<const store::TestCaseRowGetter> cases{};
};

}  // namespace vnx::web::handler::execution
