#pragma once

// What the project export reads, by name. The routing fills in one record;
// the constructor takes the field it names and refuses to be built without
// it.

#include <memory>

#include "web/handler/stores.h"

namespace vnx::web::handler::projectexport {

struct Stores {
  // ProjectJson: the project's test cases, each with all its versions, a
  // batch at a time.
  std::shared_ptr<const TestCaseStreamer> cases{};
};

}  // namespace vnx::web::handler::projectexport
