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

namespace vnx::store {

namespace base = vnx::platform::base;

// What the tester assignment and the done handler save a list with.
class TaskListAdder {
 public:
  virtual ~TaskListAdder() = default;
  // Saves the list in one transaction: the user's list row is made when
  // missing; a stored item only gets its done flag written; a new item is
  // inserted. An item that carries the index of a stored item but is not
  // that item (another assignment saved the index first) is stored under the
  // next free index, so no item is lost.
  // A new item (index below 0) about a test of which the list already has
  // an open item of the same type is not stored again: a second assignment
  // of a tester leaves one open task.
  virtual base::Result<void> Add(const domain::task::List& list) const = 0;
  // Saves each list as Add does, all in one transaction: all of them, or
  // (on any error) none.
  virtual base::Result<void> AddAll(const std::vector<domain::task::List>& lists) const = 0;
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
  // The same for a test the request has loaded, by the row ids it was
  // loaded with (its project's and its own): the project and the test are
  // not looked up by name again. A row id of 0 (a record never stored) is
  // looked up by the test's name.
  virtual base::Result<std::vector<Assignee>> LoadedAssignees(const domain::id::TestID& test, int64_t projectRowID,
                                                              int64_t testRowID) const = 0;
};

// The task list store with all its operations.
class Tasks : public TaskListAdder, public TaskListGetter, public TaskAssigneeLister {
 public:
  base::Result<void> Add(const domain::task::List& list) const override = 0;
  base::Result<void> AddAll(const std::vector<domain::task::List>& lists) const override = 0;
  base::Result<std::optional<domain::task::List>> Get(const std::string& username) const override = 0;
  base::Result<std::vector<Assignee>> Assignees(const domain::id::TestID& test) const override = 0;
  base::Result<std::vector<Assignee>> LoadedAssignees(const domain::id::TestID& test, int64_t projectRowID,
                                                      int64_t testRowID) const override = 0;
};

}  // namespace vnx::store
