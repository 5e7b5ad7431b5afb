#pragma once

// What the JSON endpoints read and save, by name, and the places of the
// streamed lists' batches read ahead, which the route table makes once
// (NewPiecesReadAhead, web/handler/heavy_answers.h). The routing fills in
// one record and hands it to every endpoint of the family; each
// constructor takes the fields it names and refuses to be built without
// them.

#include <memory>

#include "platform/base/turns.h"
#include "web/handler/stores.h"

namespace vnx::web::handler::json {

struct Stores {
  std::shared_ptr<const CaseProtocolStreamer> caseProtocols{};          // CaseProtocolsGet, CasesProtocolsGet
  std::shared_ptr<const SequenceProtocolStreamer> sequenceProtocols{};  // SequenceProtocolsGet, SequencesProtocolsGet
  std::shared_ptr<const TestCaseStreamer> caseReader{};                 // CasesGet
  std::shared_ptr<const TestSequenceStreamer> sequences{};              // SequencesGet
  std::shared_ptr<const TestCaseGetter> caseGetter{};                   // SequenceInfoGet
  std::shared_ptr<const TestCaseLabeler> caseLabeler{};                 // CaseLabelsPost
  std::shared_ptr<const TestSequenceLabeler> sequenceLabeler{};         // SequenceLabelsPost
  std::shared_ptr<const ProjectAdder> projects{};                       // ProjectLabelsPost, ProjectVariantsPost
  // CasesGet, SequencesGet, and the four protocol lists.
  std::shared_ptr<platform::base::Turns> piecesAhead{};
};

}  // namespace vnx::web::handler::json
