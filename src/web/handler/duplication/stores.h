#pragma once

// What the duplication handler stores and checks names against, by name.
// The routing fills in one record; the constructor takes the fields it
// names and refuses to be built without them.

#include <memory>

#include "domain/id/id.h"
#include "web/handler/stores.h"

namespace vnx::web::handler::duplication {

struct Stores {
  // CasePost: the copy, stored only under a name no case of the project
  // bears (checked in the write itself), and the name check before.
  std::shared_ptr<const TestCaseCreator> cases{};
  std::shared_ptr<const domain::id::TestExistenceChecker> caseNames{};
};

}  // namespace vnx::web::handler::duplication
