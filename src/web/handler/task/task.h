#pragma once

// The signed-in user's task list: its pages (GetTask), their tabs as
// fragments (GetAsyncTaskTab), and marking one item done (ItemPut). The pages
// get the whole list ("TaskList") and, the full pages only, "ViewOpened"; the
// templates pick the open or the done items.

#include "domain/task/task.h"
#include "platform/base/result.h"
#include "platform/http/request.h"
#include "web/handler/route.h"
#include "web/handler/task/stores.h"
#include "web/templates/templates.h"

namespace vnx::web::handler::task {

// What a visitor is answered instead of the list, or instead of the change to
// it: 400 "No signed-in user", with the sign-in offered, since it is most
// often a bookmark opened after the session ended.
platform::base::Error NoSignedInUserForList(const platform::http::Request& r);
platform::base::Error NoSignedInUserForUpdate(const platform::http::Request& r);

// The signed-in user's list (an empty one for a user who never had an item),
// or the store's failure.
platform::base::Result<domain::task::List> getTaskList(const Entities& e, const TaskListGetter& taskListGetter);

// The list without the items of projects the user may no longer see (or
// that are gone): the pages show only those.
platform::base::Result<domain::task::List> visibleTasks(const Entities& e, const TaskListGetter& taskListGetter,
                                                        const ProjectStore& projects);
// The full page's tree ("task/task" and the open or done tab) and its entry.
struct taskTree {
  templates::LoadedTemplate tree;
  std::string entry;
};
taskTree getTaskTree(bool viewOpened);

Body GetTask(const Stores& stores, bool viewOpened);          // taskListGetter, projects
Body GetAsyncTaskTab(const Stores& stores, bool viewOpened);  // taskListGetter, projects

// The body is one JSON integer, the Index of the item to mark done (400
// "Could not update asks" otherwise); marks the first item of that index done
// (none: nothing changes) and stores it.
Body ItemPut(const Stores& stores);  // taskListGetter, taskListAdder

}  // namespace vnx::web::handler::task
