#pragma once

// What the store's own sources share of the task list store: its rows and
// tables and the lookups that run on a caller's handle. Nothing above the
// store includes it.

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
#include "store/task_store.h"

namespace vnx::store {

namespace base = vnx::platform::base;
namespace orm = vnx::platform::orm;

// Removes every task item about the test row of that kind; for the stores
// that delete tests (a case's row outlives its deletion, so no trigger on
// the row can do it).
base::Result<void> deleteTaskItemsForTestRow(orm::Handle& h, int64_t testRowID, domain::id::TestKind kind);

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
