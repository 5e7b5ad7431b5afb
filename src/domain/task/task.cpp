/*
 * Builds and filters a user's task list and converts it to and from JSON. The conversions nest: a
 * list converts its items and an item its reference, with enums carried as numbers. The row ids of
 * project and test stay out of the JSON, so a record read into a fresh object has 0 there and
 * refers to both by name or owner alone.
 */
#include "domain/task/task.h"

namespace vnx::domain::task {

using id::FromJson;
using id::ToJson;

List NewList(std::string_view username) { return List{std::string(username), {}}; }

List& List::AddItem(const id::ActorID& author, const id::ProjectID& project, task::Type taskType,
                    ReferenceType referenceType, std::string_view reference, const base::Time& deadline) {
  Item item;
  // Read before the push, so the first item gets 0 and the fourth 3. The count is a free number
  // only as long as items are neither removed nor renumbered.
  item.Index = static_cast<int32_t>(Tasks.size());
  item.Author = author;
  item.ProjectID = project;
  item.Type = taskType;
  // RowID keeps its default 0, as does the item's ProjectRowID: a new item knows its test and
  // project by name only.
  item.Reference = task::Reference{std::string(reference), referenceType};
  item.Deadline = deadline;
  item.CreationDate = base::Time::Now().Round();
  Tasks.push_back(std::move(item));
  return *this;
}

std::vector<Item> List::GetTaskDone() const {
  std::vector<Item> done;
  for (const Item& item : Tasks) {
    if (item.Done) done.push_back(item);
  }
  return done;
}

std::vector<Item> List::GetTaskUndone() const {
  std::vector<Item> undone;
  for (const Item& item : Tasks) {
    if (!item.Done) undone.push_back(item);
  }
  return undone;
}

namespace {

// Reads an enum by way of its number. The number starts as the present value, so if the read
// leaves it alone, out is written back unchanged; on an error out is not touched. The enums used
// here are based on int32_t, so the casts lose nothing.
template <class Enum>
base::Result<void> readEnum(const id::Json& json, std::string_view key, Enum& out) {
  auto number = static_cast<int32_t>(out);
  if (auto r = id::ReadField(json, key, number); !r.Ok()) return r;
  out = static_cast<Enum>(number);
  return base::Success();
}

}  // namespace

id::Json ToJson(const Reference& r) {
  id::Json json = id::Json::object();
  json["ID"] = r.ID;
  json["Type"] = static_cast<int32_t>(r.Type);
  return json;
}

base::Result<void> FromJson(const id::Json& json, Reference& r) {
  if (auto e = id::ExpectObject(json, "a task reference"); !e.Ok()) return e;
  if (auto e = id::ReadField(json, "ID", r.ID); !e.Ok()) return e;
  return readEnum(json, "Type", r.Type);
}

id::Json ToJson(const Item& item) {
  id::Json json = id::Json::object();
  json["Index"] = item.Index;
  json["Author"] = ToJson(item.Author);
  json["ProjectID"] = ToJson(item.ProjectID);
  json["ProjectImage"] = item.ProjectImage;
  json["Type"] = static_cast<int32_t>(item.Type);
  json["Reference"] = ToJson(item.Reference);
  json["Deadline"] = ToJson(item.Deadline);
  json["CreationDate"] = ToJson(item.CreationDate);
  json["Done"] = item.Done;
  return json;
}

base::Result<void> FromJson(const id::Json& json, Item& item) {
  if (auto e = id::ExpectObject(json, "a task item"); !e.Ok()) return e;
  // All nine reads run while the list is being built, before the first result is looked at. A
  // failed call can therefore leave the item partly filled, and the error returned is the first in
  // list order.
  for (auto r : {id::ReadField(json, "Index", item.Index), id::ReadField(json, "Author", item.Author),
                 id::ReadField(json, "ProjectID", item.ProjectID),
                 id::ReadField(json, "ProjectImage", item.ProjectImage), readEnum(json, "Type", item.Type),
                 id::ReadField(json, "Reference", item.Reference), id::ReadField(json, "Deadline", item.Deadline),
                 id::ReadField(json, "CreationDate", item.CreationDate), id::ReadField(json, "Done", item.Done)}) {
    if (!r.Ok()) return r;
  }
  return base::Success();
}

id::Json ToJson(const List& list) {
  id::Json json = id::Json::object();
  json["Username"] = list.Username;
  // No overload here takes a vector, so this goes to the imported ToJson.
  json["Tasks"] = ToJson(list.Tasks);
  return json;
}

base::Result<void> FromJson(const id::Json& json, List& list) {
  if (auto e = id::ExpectObject(json, "a task list"); !e.Ok()) return e;
  // Unlike the item's reader, this one stops at once: after a bad Username the Tasks are not read.
  if (auto e = id::ReadField(json, "Username", list.Username); !e.Ok()) return e;
  return id::ReadField(json, "Tasks", list.Tasks);
}

}  // namespace vnx::domain::task
