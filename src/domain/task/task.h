#pragma once

// Each user's task list. Assigning testers to a test adds an item to every
// tester's list; testers mark items done.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "domain/id/id.h"
#include "domain/id/json_fields.h"
#include "platform/base/time.h"

namespace vnx::domain::task {

namespace base = vnx::platform::base;

// The kind of a task.
enum class Type : int32_t {
  Assignment = 0,  // a tester was assigned to a test
};

// The kind of test a task is about.
enum class ReferenceType : int32_t {
  Case = 0,
  Sequence = 1,
};

struct Reference {
  std::string ID;  // the test's name
  ReferenceType Type = ReferenceType::Case;
  // The test's row id in the store, by which a stored item refers to it
  // whatever the test is named; 0 for a reference by name alone.
  int64_t RowID = 0;

  friend bool operator==(const Reference&, const Reference&) = default;
};

struct Item {
  int32_t Index = 0;  // identifies the item in its list and in the store
  id::ActorID Author;
  id::ProjectID ProjectID;
  std::string ProjectImage;  // filled in by the store when it loads a list
  task::Type Type = task::Type::Assignment;
  task::Reference Reference;
  base::Time Deadline;  // the zero time when there is none
  base::Time CreationDate;
  bool Done = false;
  // The project's row id in the store, by which the item refers to it; 0
  // for a reference by owner and name alone.
  int64_t ProjectRowID = 0;

  friend bool operator==(const Item&, const Item&) = default;
};

struct List {
  std::string Username;
  std::vector<Item> Tasks;

  // Appends an item numbered after the items already held, created now
  // (UTC, whole seconds), not done; returns this list.
  List& AddItem(const id::ActorID& author, const id::ProjectID& project, task::Type taskType,
                ReferenceType referenceType, std::string_view reference, const base::Time& deadline);
  // Copies of the items that are done (respectively not done), in list order.
  std::vector<Item> GetTaskDone() const;
  std::vector<Item> GetTaskUndone() const;

  friend bool operator==(const List&, const List&) = default;
};

// A list of the user with no items.
List NewList(std::string_view username);

id::Json ToJson(const Reference& r);
base::Result<void> FromJson(const id::Json& json, Reference& r);
id::Json ToJson(const Item& item);
base::Result<void> FromJson(const id::Json& json, Item& item);
id::Json ToJson(const List& list);
base::Result<void> FromJson(const id::Json& json, List& list);

}  // namespace vnx::domain::task
