#pragma once

// What the PDF documents and the print views read, by name. The routing
// fills in one record and hands it to every handler of the family; each
// constructor takes the fields it names and refuses to be built without
// them.

#include <memory>

#include "web/handler/stores.h"

namespace vnx::web::handler::printing {

struct Stores {
  // ProtocolCasePdf: the protocol of the case asked for.
  std::shared_ptr<const CaseProtocolStore> caseProtocolFinder{};
  // ProtocolSequencePdf: the protocol of the sequence asked for, the case
  // protocols of the run and the cases of those, as they are stored now.
  std::shared_ptr<const SequenceProtocolStore> sequenceProtocolFinder{};
  std::shared_ptr<const CaseProtocolLister> caseProtocols{};
  std::shared_ptr<const TestCaseGetter> cases{};
  // CasesListGet and ProtocolsListGet: the project's cases; SequencesListGet
  // and ProtocolsListGet: its sequences.
  std::shared_ptr<const TestCaseLister> caseLister{};
  std::shared_ptr<const TestSequenceLister> sequenceLister{};
  // CaseGet and SequenceGet: the testers the test is assigned to, named as
  // the test's own page names them.
  std::shared_ptr<const store::TaskAssigneeLister> assignees{};
};

}  // namespace vnx::web::handler::printing
