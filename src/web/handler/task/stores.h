#pragma once

// What the task list handlers read and store, by name. The routing fills
// in one record; each constructor takes the fields it names and refuses to
// be built without them.

#include <memory>

#include "web/handler/stores.h"

namespace vnx::web::handler::task {

struct Stores {
  // GetTask, GetAsyncTaskTab, ItemPut: the signed-in user's list.
  std::shared_ptr<const TaskListGetter> taskListGetter{};
  // ItemPut: the list with the item marked done.
  std::shared_ptr<const TaskListAdder> taskListAdder{};
  // GetTask, GetAsyncTaskTab: the projects of the items, which the user
  // must still be allowed to see for an item to be listed.
  std::shared_ptr<const ProjectStore> projects{};
};

}  // namespace vnx::web::handler::task
