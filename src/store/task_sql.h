#pragma once

// The users' task lists: one "todo_lists" row per user who ever had an item
// and one "todo_items" row per item. An item is keyed by its index within
// its list; once stored, only its done flag changes.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "domain/id/id.h"
#include "domain/task/task.h"
#include "domain/user/user.h"
#include "platform/base/result.h"
#include "platform/base/time.h"
#include "platform/orm/engine.h"
#include "platform/orm/table.h"

namespace vnx::store {

namespace base = vnx::platform::base;
namespace orm = vnx::platform::orm;

// What the tester assignment and the done handler save a list with.
class TaskListAdder {
 public:
  virtual ~TaskListAdder() = default;
  // Saves the list in one transaction: the user's list row is made when
  // missing; a stored item only gets its done flag written; a new item is
  // inserted. An item that carries the index of a stored item but is not
  // that item (another assignment saved the index first) is stored under the
  // next free index, so no item is lost.
  virtual base::Result<void> Add(const domain::task::List& list) const = 0;
};

class TaskListGetter {
 public:
  virtual ~TaskListGetter() = default;
  // The user's list, newest item first; none for a name without an account.
  // Items whose project, author or test is gone are left out.
  virtual base::Result<std::optional<domain::task::List>> Get(const std::string& username) const = 0;
};

// A user a test was assigned to, and whether any of the user's tasks about
// it is still open.
struct Assignee {
  domain::user::User User;
  bool Open = false;
};

// Who a test is assigned to: an assignment is kept as task items only.
class TaskAssigneeLister {
 public:
  virtual ~TaskAssigneeLister() = default;
  // The users with a task about the test, open or done, once each in the
  // order of their names; none for a test that does not exist.
  virtual base::Result<std::vector<Assignee>> Assignees(const domain::id::TestID& test) const = 0;
};

// The task list store with all its operations.
class Tasks : public TaskListAdder, public TaskListGetter, public TaskAssigneeLister {
 public:
  base::Result<void> Add(const domain::task::List& list) const override = 0;
  base::Result<std::optional<domain::task::List>> Get(const std::string& username) const override = 0;
  base::Result<std::vector<Assignee>> Assignees(const domain::id::TestID& test) const override = 0;
};

class taskSQL final : public Tasks {
 public:
  explicit taskSQL(std::shared_ptr<orm::Engine> e) : e_(std::move(e)) {}

  base::Result<void> Add(const domain::task::List& list) const override;
  base::Result<std::optional<domain::task::List>> Get(const std::string& username) const override;
  base::Result<std::vector<Assignee>> Assignees(const domain::id::TestID& test) const override;

 private:
  std::shared_ptr<orm::Engine> e_;
};

// The task list store on the shared engine.
std::shared_ptr<taskSQL> GetTaskStore();

// Removes every task item about the test row of that kind; for the stores
// that delete tests (a case's row outlives its deletion, so no trigger on
// the row can do it).
base::Result<void> deleteTaskItemsForTestRow(orm::Handle& h, int64_t testRowID, bool isCase);

inline constexpr const char* kNoReferenceTypeFormat = "no reference type with the id {}";

struct taskListRow {
  int64_t ID = 0;
  int64_t UserID = 0;
};
const orm::Table<taskListRow>& taskListTable();

struct taskItemRow {
  int64_t ID = 0;
  int32_t TodoItemIndex = 0;
  int64_t ListID = 0;
  int64_t AuthorID = 0;
  int64_t ProjectID = 0;
  int32_t Type = 0;
  int64_t ReferenceID = 0;
  int32_t ReferenceType = 0;
  base::Time Deadline;
  base::Time CreationDate;
  bool Done = false;
};
const orm::Table<taskItemRow>& taskItemTable();

}  // namespace vnx::store
