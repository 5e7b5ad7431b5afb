/*
 * Serves the signed-in user's task list as a full page or as a tab fragment, and marks single
 * items done. Each handler is a closure built once from the stores it needs. The two reading
 * handlers share one path: load the list, drop the items of projects the user may not see, and
 * hand the rest to the templates. The update takes an index from the body, searches the unfiltered
 * list and stores only the changed item. All three use the user's name without checking for a
 * user, so a visitor has to be turned away before they run.
 */
#include "web/handler/task/task.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/http/response.h"
#include "web/context/context.h"
#include "web/errors/errors.h"
#include "web/handler/error_pages.h"
#include "web/handler/form_input.h"
#include "web/handler/page_tree.h"
#include "web/handler/ready_errors.h"
#include "web/handler/task/records.h"

namespace vnx::web::handler::task {

namespace base = platform::base;
namespace http = platform::http;
using domain::task::List;

namespace {

constexpr std::string_view kNoUserTitle = "No signed-in user";
constexpr std::string_view kNoUserMessage = "You have to be signed-in to see your Tasks";
constexpr std::string_view kNoUserListLog = "task list not available because no user is signed-in";
constexpr std::string_view kNoUserUpdateLog = "cant update tasks because no user is signed-in";

constexpr std::string_view kUpdateTitle = "Could not update asks";
constexpr std::string_view kUpdateMessage =
    "We were unable to decode the change to the tasks send in your request. This ist most likely a bug. If you "
    "want please contact us via our ";
constexpr std::string_view kUpdateLog = "Couldn't read task items from request.";

constexpr const char* kTaskFile = "task/task";
constexpr const char* kOpenedFile = "task/task-opened";
constexpr const char* kClosedFile = "task/task-closed";
constexpr const char* kTabEntry = "task-content";

// The sign-in the answer offers leads back to the page, which then shows
// the list.
base::Error noSignedInUser(const http::Request& r, std::string_view log) {
  return SignInError(http::kStatusBadRequest, kNoUserTitle, kNoUserMessage, r).WithLog(log).WithStackTrace(2).Finish();
}

// The body's first JSON value, which must be an integer.
base::Result<int64_t> itemIndex(const http::Request& r) {
  auto json = ReadFirstJsonValue(r.Body());
  if (!json.Ok()) return std::move(json).Err();
  // The integer test also holds for unsigned numbers, and the parser stores a number without a
  // minus sign as unsigned. So only negative numbers return here: -1 does, while 7 goes on to the
  // next branch.
  if (json->is_number_integer() && !json->is_number_unsigned()) return json->get<int64_t>();
  // An unsigned beyond int64 names no item either way; keep it out of range.
  if (json->is_number_unsigned()) {
    const auto u = json->get<uint64_t>();
    // Without the limit the cast would wrap: 18446744073709551615 would turn into -1.
    return u > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(u);
  }
  // Reached by valid JSON of another kind, such as 1.5, "1" or [1]; text that is no JSON has
  // already returned above with the parser's error.
  return base::Error("json: cannot read a non-integer value into the index of a task");
}

context::Context taskData(const http::Request& r, List list) {
  context::Context data = context::New();
  data.WithUserInformation(r).With("TaskList", std::move(list));
  return data;
}

}  // namespace

base::Error NoSignedInUserForList(const http::Request& r) { return noSignedInUser(r, kNoUserListLog); }
base::Error NoSignedInUserForUpdate(const http::Request& r) { return noSignedInUser(r, kNoUserUpdateLog); }

base::Result<List> getTaskList(const Entities& e, const TaskListGetter& taskListGetter) {
  auto list = taskListGetter.Get(e.User()->Name);
  if (!list.Ok()) return std::move(list).Err();
  // A user without a stored list gets an empty one under their name, so callers need not tell the
  // two cases apart.
  return list->value_or(domain::task::NewList(e.User()->Name));
}

base::Result<List> visibleTasks(const Entities& e, const TaskListGetter& taskListGetter, const ProjectStore& projects) {
  auto list = getTaskList(e, taskListGetter);
  if (!list.Ok()) return list;
  // Each project is read once, however many items name it.
  std::map<std::string, bool> mayShow;
  std::vector<domain::task::Item> shown;
  shown.reserve(list->Tasks.size());
  for (domain::task::Item& item : list->Tasks) {
    const std::string key = item.ProjectID.Owner() + "/" + item.ProjectID.Project();
    auto known = mayShow.find(key);
    if (known == mayShow.end()) {
      auto project = projects.Get(item.ProjectID);
      // A failed read ends the whole answer. Skipping the item instead would show a store failure
      // as a shorter list.
      if (!project.Ok()) return std::move(project).Err();
      // The project may be gone, so its presence is tested before its permissions are read. A
      // refusal is remembered like a permission: five items from two projects cost two reads.
      const bool may = project->has_value() && (*project)->GetPermissions(e.User()).DisplayProject;
      known = mayShow.emplace(key, may).first;
    }
    if (known->second) shown.push_back(std::move(item));
  }
  // The kept items were moved out of the old vector, which is therefore replaced as a whole; their
  // order is unchanged.
  list->Tasks = std::move(shown);
  return list;
}

taskTree getTaskTree(bool viewOpened) {
  return taskTree{GetNoSideBarTree().Append({kTaskFile, viewOpened ? kOpenedFile : kClosedFile}), "header"};
}

Body GetTask(const Stores& stores, bool viewOpened) {
  // Require runs while the closure is being built, so a missing store throws from GetTask itself
  // and not from a request. The closure holds its own shared pointers and does not depend on the
  // record passed in.
  return [taskListGetter = Require(stores.taskListGetter, "GetTask", "taskListGetter"),
          projects = Require(stores.projects, "GetTask", "projects"),
          viewOpened](const Entities& e, http::ResponseWriter& w, http::Request& r) -> Outcome {
    auto list = visibleTasks(e, *taskListGetter, *projects);
    if (!list.Ok()) return list.Err();
    const taskTree page = getTaskTree(viewOpened);
    context::Context data = taskData(r, std::move(*list));
    data.With("ViewOpened", viewOpened);
    PrintTmpl(data, page.tree, page.entry, w, r);
    return Answered();
  };
}

Body GetAsyncTaskTab(const Stores& stores, bool viewOpened) {
  return [taskListGetter = Require(stores.taskListGetter, "GetAsyncTaskTab", "taskListGetter"),
          projects = Require(stores.projects, "GetAsyncTaskTab", "projects"),
          viewOpened](const Entities& e, http::ResponseWriter& w, http::Request& r) -> Outcome {
    auto list = visibleTasks(e, *taskListGetter, *projects);
    if (!list.Ok()) return list.Err();
    // Uses the same tab file as the full page, but without the surrounding page file and entered
    // at the tab's own template. "ViewOpened" is not set here, so the tab templates cannot count
    // on it.
    const templates::LoadedTemplate tree = GetBaseTree().Append({viewOpened ? kOpenedFile : kClosedFile});
    PrintTmpl(taskData(r, std::move(*list)), tree, kTabEntry, w, r);
    return Answered();
  };
}

Body ItemPut(const Stores& stores) {
  return [taskListGetter = Require(stores.taskListGetter, "ItemPut", "taskListGetter"),
          taskListAdder = Require(stores.taskListAdder, "ItemPut", "taskListAdder")](
             const Entities& e, http::ResponseWriter& w, http::Request& r) -> Outcome {
    // The body is read first, so a malformed one is answered without touching the store.
    auto index = itemIndex(r);
    if (!index.Ok()) {
      return errors::ConstructStd(http::kStatusBadRequest, kUpdateTitle,
                                  std::string(kUpdateMessage) + IssueTrackerLink() + ".", &r)
          .WithLog(kUpdateLog)
          .WithStackTrace(1)
          .WithCause(index.Err())
          .WithRequestDump(r)
          .Finish();
    }
    // This is the unfiltered list: an item can be marked done even when its project is no longer
    // visible to the user.
    auto list = getTaskList(e, *taskListGetter);
    if (!list.Ok()) return list.Err();

    // Only the item marked done is saved: the rest of the list as read here
    // could be older than another request's save, and the store writes the
    // done flag of every item it is given.
    List changed = domain::task::NewList(list->Username);
    for (domain::task::Item& item : list->Tasks) {
      // Matching is by the item's Index, not by its position in the list.
      if (item.Index != *index) continue;
      item.Done = true;
      changed.Tasks.push_back(item);
      break;
    }
    // When no item matches, the list saved has no items and the answer is still 200. With indexes
    // 0, 1 and 2, the body 1 saves one item and the body 3 saves none.
    if (auto saved = taskListAdder->Add(changed); !saved.Ok()) return saved.Err();
    w.WriteHeader(http::kStatusOK);
    return Answered();
  };
}

}  // namespace vnx::web::handler::task
