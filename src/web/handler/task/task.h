#pragma once

// The signed-in user's task list, without project middleware:
//
//   GET /dashboard/tasks/opened         GetTask          page, open items
//   GET /dashboard/tasks/closed         GetTask          page, done items
//   GET /dashboard/tasks/opened/async   GetAsyncTaskTab  fragment, open items
//   GET /dashboard/tasks/closed/async   GetAsyncTaskTab  fragment, done items
//   PUT /dashboard/tasks/opened         ItemPut          marks one item done
//
// The pages get the whole list ("TaskList") and, the full pages only,
// "ViewOpened"; the templates pick the open or the done items. The routes
// are under Records::None; without a signed-in user every one of them
// answers 400 "No signed-in user", which the handlers check themselves.

#include "domain/task/task.h"
#include "platform/base/result.h"
#include "platform/http/request.h"
#include "web/handler/route.h"
#include "web/handler/task/stores.h"
#include "web/templates/templates.h"

namespace vnx::web::handler::task {

// The signed-in user's list (an empty one for a user who never had an
// item), or the 400 answer "No signed-in user", or the store's failure.
platform::base::Result<domain::task::List> getTaskList(const Entities& e, const platform::http::Request& r,
                                                       const TaskListGetter& taskListGetter);

// The full page's tree ("task/task" and the open or done tab) and its entry.
struct taskTree {
  templates::LoadedTemplate tree;
  std::string entry;
};
taskTree getTaskTree(bool viewOpened);

Body GetTask(const Stores& stores, bool viewOpened);          // taskListGetter
Body GetAsyncTaskTab(const Stores& stores, bool viewOpened);  // taskListGetter

// The body is one JSON integer, the Index of the item to mark done. Checks,
// in this order: a signed-in user (400 "No signed-in user"), the body (400
// "Could not update asks"); then marks the first item of that index done
// (none: nothing changes) and stores it.
Body ItemPut(const Stores& stores);  // taskListGetter, taskListAdder

}  // namespace vnx::web::handler::task
