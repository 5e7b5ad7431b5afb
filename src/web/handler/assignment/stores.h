#pragma once

// What tester assignment reads and stores, by name. The routing fills in
// one record; each constructor takes the fields it names and refuses to be
// built without them.

#include <memory>

#include "store/user_store.h"
#include "web/handler/stores.h"

namespace vnx::web::handler::assignment {

struct Stores {
  // CasePut, SequencePut: the testers by name, and their task lists.
  std::shared_ptr<const store::UserRetriever> users{};
  std::shared_ptr<const TaskListAdder> taskListAdder{};
  std::shared_ptr<const TaskListGetter> taskListGetter{};
};

}  // namespace vnx::web::handler::assignment
