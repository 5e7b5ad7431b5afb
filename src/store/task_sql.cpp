/*
 * Stores each user's task list as one list row plus item rows that refer to author, project and
 * test by row id, and turns those ids back into names on loading. Saving merges the given list
 * into the stored rows inside a write transaction: a known item can change only its done flag,
 * anything else becomes a new row with a free index. Loading and the search for assignees run in
 * read transactions. Items whose project, author or test is gone are left out on loading, while
 * saving such an item is an error.
 */
#include "store/task_rows.h"
#include "store/task_sql.h"

#include <cassert>
#include <algorithm>
#include <limits>
#include <map>
#include <optional>

#include <fmt/format.h>

#include "platform/base/strconv.h"
#include "store/case_rows.h"
#include "store/case_version_sql.h"
#include "store/database.h"
#include "store/owner_rows.h"
#include "store/project_rows.h"
#include "store/sequence_rows.h"
#include "store/sequence_version_sql.h"
#include "store/sql_util.h"
#include "store/storeuploads/storeuploads.h"
#include "store/user_rows.h"

namespace vnx::store {

using base::Error;
using base::Result;
using domain::task::Item;
using domain::task::List;
using domain::task::ReferenceType;
namespace id = domain::id;

const orm::Table<taskListRow>& taskListTable() {
  static const orm::Table<taskListRow> table("todo_lists",
                                             {{"ID", &taskListRow::ID}, {"UserID", &taskListRow::UserID}});
  return table;
}

const orm::Table<taskItemRow>& taskItemTable() {
  static const orm::Table<taskItemRow> table("todo_items", {{"ID", &taskItemRow::ID},
                                                            {"TodoItemIndex", &taskItemRow::TodoItemIndex},
                                                            {"ListID", &taskItemRow::ListID},
                                                            {"AuthorID", &taskItemRow::AuthorID},
                                                            {"ProjectID", &taskItemRow::ProjectID},
                                                            {"Type", &taskItemRow::Type},
                                                            {"ReferenceID", &taskItemRow::ReferenceID},
                                                            {"ReferenceType", &taskItemRow::ReferenceType},
                                                            {"Deadline", &taskItemRow::Deadline},
                                                            {"CreationDate", &taskItemRow::CreationDate},
                                                            {"Done", &taskItemRow::Done}});
  return table;
}

std::shared_ptr<taskSQL> GetTaskStore(std::shared_ptr<orm::Engine> e) {
  return std::make_shared<taskSQL>(std::move(e));
}

namespace {

// Used for saving and for loading, so an unknown reference type gives the same message both ways.
Error noReferenceTypeError(int64_t kind) { return Error(fmt::format(kNoReferenceTypeFormat, kind)); }

// The row of an item of the list, its references resolved to row ids: by
// the rows the item names (those it was loaded or made from), or else by
// name. An author, project or test that cannot be found is an error: an
// item is made only for records that exist, and one whose project or test
// was deleted meanwhile is the error of a deleted record.
Result<taskItemRow> fillItemRow(orm::Handle& h, int64_t listID, const Item& item) {
  taskItemRow row;
  row.TodoItemIndex = item.Index;
  row.ListID = listID;
  auto author = getUserRow(h, item.Author.Actor());
  // Two different failures: the lookup itself went wrong, or it worked and found no such user.
  if (!author) return std::move(author).Err();
  if (!author->has_value()) return Error(fmt::format("no user with name {}", base::Quote(item.Author.Actor())));
  row.AuthorID = (*author)->ID;
  if (item.ProjectRowID != 0) {
    auto project = loadedProjectRowID(h, item.ProjectRowID, item.ProjectID);
    if (!project) return std::move(project).Err();
    row.ProjectID = *project;
  } else {
    auto project = getProjectRowID(h, item.ProjectID);
    if (!project) return std::move(project).Err();
    if (!project->has_value()) {
      return Error(fmt::format("no project with name {}", base::Quote(item.ProjectID.Project())));
    }
    row.ProjectID = **project;
  }
  row.Type = static_cast<int32_t>(item.Type);
  switch (item.Reference.Type) {
    case ReferenceType::Case: {
      // Only the fields that identify the case are filled; this record is a search key and is
      // never saved.
      domain::test::Case c;
      c.Id = item.Reference.RowID;
      c.ProjectID = row.ProjectID;
      c.Name = item.Reference.ID;
      c.Project = item.ProjectID;
      // An item for a deleted case would outlive the deletion that removed
      // the case's items.
      auto found = loadedCaseRow(h, c);
      if (!found) return std::move(found).Err();
      row.ReferenceID = found->Id;
      break;
    }
    case ReferenceType::Sequence: {
      domain::test::Sequence s;
      s.Id = item.Reference.RowID;
      s.ProjectId = row.ProjectID;
      s.Name = item.Reference.ID;
      s.Project = item.ProjectID;
      auto found = loadedSequenceRow(h, s);
      if (!found) return std::move(found).Err();
      row.ReferenceID = found->Id;
      break;
    }
    default:
      // Refused before anything is inserted for this item; the error then undoes the whole save.
      return noReferenceTypeError(static_cast<int64_t>(item.Reference.Type));
  }
  row.ReferenceType = static_cast<int32_t>(item.Reference.Type);
  row.Deadline = item.Deadline;
  row.CreationDate = item.CreationDate;
  row.Done = item.Done;
  return row;
}

// Whether the item's row is the stored row of its index, rather than a new
// item that another save gave the same index first.
bool sameItem(const taskItemRow& stored, const taskItemRow& item) {
  // Done is not compared, since it is the one field a save may change. The item's times are
  // truncated first because the stored ones may be coarser; otherwise an item just made could fail
  // to match its own row.
  return stored.AuthorID == item.AuthorID && stored.ProjectID == item.ProjectID && stored.Type == item.Type &&
         stored.ReferenceID == item.ReferenceID && stored.ReferenceType == item.ReferenceType &&
         stored.Deadline == item.Deadline.Truncate() && stored.CreationDate == item.CreationDate.Truncate();
}

// Finds the user's list row or creates it on the first save, even for a list without tasks. It has
// to run in the write transaction, or two first saves could both find no row and each insert one.
Result<int64_t> listRowID(orm::Handle& h, int64_t userID) {
  auto stored = orm::First(h, taskListTable(), orm::Where().Eq("user_id", userID));
  if (!stored) return std::move(stored).Err();
  if (stored->has_value()) return (*stored)->ID;
  taskListRow row{0, userID};
  if (auto r = orm::Insert(h, taskListTable(), row); !r) return std::move(r).Err();
  return row.ID;
}

// The item of a stored row, its references resolved to names; none when
// its project, author or test is gone (a deleted case counts as gone).
Result<std::optional<Item>> taskFromItemRow(orm::Handle& h, const taskItemRow& row) {
  Item item;
  item.Index = row.TodoItemIndex;
  item.Type = static_cast<domain::task::Type>(row.Type);
  item.Deadline = row.Deadline;
  item.CreationDate = row.CreationDate;
  item.Done = row.Done;

  auto project = getProjectRowByID(h, row.ProjectID);
  if (!project) return std::move(project).Err();
  // An empty optional means "leave this item out", which the caller must keep apart from an error:
  // an error makes the whole list fail to load.
  if (!project->has_value()) return std::optional<Item>();
  auto owner = getOwnerRowByID(h, (*project)->OwnerID);
  if (!owner) return std::move(owner).Err();
  item.ProjectID = id::NewProjectID(id::ActorID(*owner), (*project)->Name);
  item.ProjectRowID = row.ProjectID;
  item.ProjectImage = storeuploads::GetProjectImagePath((*project)->Image);

  auto author = getUserRowByID(h, row.AuthorID);
  if (!author) return std::move(author).Err();
  if (!author->has_value()) return std::optional<Item>();
  item.Author = id::ActorID((*author)->Name);

  switch (row.ReferenceType) {
    case static_cast<int32_t>(ReferenceType::Case): {
      auto c = getCaseRowByID(h, row.ReferenceID);
      if (!c) return std::move(c).Err();
      // The project is compared too, so a row that now belongs to another project is not shown
      // under this one.
      if (!c->has_value() || (*c)->ProjectID != row.ProjectID) return std::optional<Item>();
      auto versions = listCaseVersionRows(h, (*c)->Id);
      if (!versions) return std::move(versions).Err();
      // A case's row outlives its deletion, so a case without versions is a deleted one.
      if (versions->empty()) return std::optional<Item>();
      item.Reference = {(*c)->Name, ReferenceType::Case, row.ReferenceID};
      break;
    }
    case static_cast<int32_t>(ReferenceType::Sequence): {
      auto s = getSequenceRowByID(h, row.ReferenceID);
      if (!s) return std::move(s).Err();
      if (!s->has_value() || (*s)->ProjectID != row.ProjectID) return std::optional<Item>();
      item.Reference = {(*s)->Name, ReferenceType::Sequence, row.ReferenceID};
      break;
    }
    default:
      // Unlike a missing test, an unknown reference type is not skipped: it fails the loading of
      // the whole list.
      return noReferenceTypeError(row.ReferenceType);
  }
  return std::optional<Item>(std::move(item));
}

}  // namespace

namespace {

// Whether the stored item is an open one of the same type about the same
// test as the new row.
bool openAlike(const taskItemRow& stored, const taskItemRow& row) {
  // Author and deadline are not compared, so a repeated assignment by somebody else or with
  // another deadline still counts as alike.
  return !stored.Done && stored.Type == row.Type && stored.ProjectID == row.ProjectID &&
         stored.ReferenceType == row.ReferenceType && stored.ReferenceID == row.ReferenceID;
}

// Add's work on the write transaction's handle.
Result<void> addList(orm::Transaction& tx, const List& list) {
  auto userID = lookupUserRowIDForUser(tx, list.Username);
  if (!userID) return std::move(userID).Err();
  // The lookup reports an unknown name as id 0, not as an error.
  if (*userID == 0) return Error(fmt::format("no user with name {}", base::Quote(list.Username)));
  auto listID = listRowID(tx, *userID);
  if (!listID) return std::move(listID).Err();

  // The write lock is held from the start, so the stored items are all
  // that were committed before; new indexes are taken from them.
  auto storedRows = orm::Select(tx, taskItemTable(), orm::Where().Eq("list_id", *listID));
  if (!storedRows) return std::move(storedRows).Err();
  std::map<int32_t, taskItemRow> stored;
  // Starting at -1 gives the first item of an empty list the index 0.
  int32_t maxIndex = -1;
  for (auto& row : *storedRows) {
    maxIndex = std::max(maxIndex, row.TodoItemIndex);
    stored.emplace(row.TodoItemIndex, std::move(row));
  }

  for (const auto& item : list.Tasks) {
    // Items already stored are resolved again as well, so one whose test was deleted since the
    // list was loaded makes the save fail.
    auto row = fillItemRow(tx, *listID, item);
    if (!row) return std::move(row).Err();
    auto it = stored.find(item.Index);
    if (it != stored.end() && sameItem(it->second, *row)) {
      // Starts from the stored row, so nothing but the done flag can differ after the update.
      taskItemRow update = it->second;
      update.Done = item.Done;
      if (auto r = updateOneByID(tx, taskItemTable(), update, orm::UpdateMode::kAll); !r) return r;
      it->second = update;
      continue;
    }
    // A negative index marks an item that must not double an open task. Rows inserted earlier in
    // this loop are in the map too, so a repeat within the same list is also dropped.
    if (item.Index < 0 &&
        std::any_of(stored.begin(), stored.end(), [&](const auto& s) { return openAlike(s.second, *row); })) {
      continue;
    }
    // The wanted index is kept if it is free. Example: two saves both read a list that ends at
    // index 0 and each add an item as 1. The first stores 1; the second finds another item there,
    // and with maxIndex 1 its item gets 2.
    if (it != stored.end() || item.Index < 0) {
      if (maxIndex == std::numeric_limits<int32_t>::max()) return Error("the task list is full");
      row->TodoItemIndex = maxIndex + 1;
    }
    if (auto r = orm::Insert(tx, taskItemTable(), *row); !r) return r;
    // An item may bring an index beyond the next one: with stored indexes up to 2, an item with 7
    // is stored as 7 and the next index handed out is 8.
    maxIndex = std::max(maxIndex, row->TodoItemIndex);
    stored.emplace(row->TodoItemIndex, *row);
  }
  return {};
}

}  // namespace

Result<void> taskSQL::Add(const List& list) const {
  return orm::InTransaction(*e_, orm::TxKind::kWrite, [&](orm::Transaction& tx) { return addList(tx, list); });
}

Result<void> taskSQL::AddAll(const std::vector<List>& lists) const {
  return orm::InTransaction(*e_, orm::TxKind::kWrite, [&](orm::Transaction& tx) -> Result<void> {
    for (const List& list : lists) {
      // An error here rolls back the lists already added. Since all lists share the transaction, a
      // later list for the same user sees the items of an earlier one.
      if (auto r = addList(tx, list); !r) return r;
    }
    return {};
  });
}

Result<std::optional<List>> taskSQL::Get(const std::string& username) const {
  // One read transaction covers the user, the items and the many lookups of names, so that they
  // all describe the same state of the database.
  return orm::InTransaction(*e_, orm::TxKind::kRead, [&](orm::Transaction& tx) -> Result<std::optional<List>> {
    auto user = getUserRow(tx, username);
    if (!user) return std::move(user).Err();
    if (!user->has_value()) return std::optional<List>();
    List list = domain::task::NewList((*user)->Name);
    auto listRow = orm::First(tx, taskListTable(), orm::Where().Eq("user_id", (*user)->ID));
    if (!listRow) return std::move(listRow).Err();
    // A known user without a list row gets an empty list; reading creates no row. Only an unknown
    // user gives no list at all.
    if (!listRow->has_value()) return std::optional<List>(std::move(list));
    // True sorts descending, which puts the newest item first.
    auto rows = orm::Select(tx, taskItemTable(), orm::Where().Eq("list_id", (*listRow)->ID),
                            orm::OrderBy("todo_item_index", true));
    if (!rows) return std::move(rows).Err();
    for (const auto& row : *rows) {
      auto item = taskFromItemRow(tx, row);
      if (!item) return std::move(item).Err();
      // Items left out here keep their rows, so the loaded indexes can have gaps. That is why
      // addList takes new indexes from the stored rows and not from the length of the list.
      if (item->has_value()) list.Tasks.push_back(std::move(**item));
    }
    return std::optional<List>(std::move(list));
  });
}

// Zero row ids mean that project and test are looked up by name.
Result<std::vector<Assignee>> taskSQL::Assignees(const id::TestID& test) const { return LoadedAssignees(test, 0, 0); }

Result<std::vector<Assignee>> taskSQL::LoadedAssignees(const id::TestID& test, int64_t projectRowID,
                                                       int64_t testRowID) const {
  using Users = std::vector<Assignee>;
  return orm::InTransaction(*e_, orm::TxKind::kRead, [&](orm::Transaction& tx) -> Result<Users> {
    std::optional<int64_t> project = projectRowID;
    // If either id is missing, the project is looked up by name, even when its id was given. A
    // test row id that was given is still used.
    if (projectRowID == 0 || testRowID == 0) {
      auto found = getProjectRowID(tx, test.GetProjectID());
      if (!found) return std::move(found).Err();
      project = *found;
    }
    if (!project.has_value()) return Users();
    int64_t testRow = testRowID;
    if (testRow == 0 && test.IsCase()) {
      auto c = getCaseRowID(tx, test);
      if (!c) return std::move(c).Err();
      if (c->has_value()) testRow = **c;
    } else if (testRow == 0) {
      auto sq = getSequenceRowID(tx, test);
      if (!sq) return std::move(sq).Err();
      // For a sequence, 0 stands for "not found", while the case lookup above returns an optional.
      // Both end as testRow 0 and so as an empty result, not an error.
      testRow = *sq;
    }
    if (testRow == 0) return Users();
    // The project's index narrows the items to the project's few.
    const int64_t kind = static_cast<int64_t>(test.IsCase() ? ReferenceType::Case : ReferenceType::Sequence);
    Users users;
    // The users found are the owners of the lists, not the authors of the items. Grouping names
    // each user once, and max(i.done = 0) is 1 as soon as one item is open: items with done 1 and
    // 0 give max(0, 1) = 1, open; two done items give 0.
    auto scanned = tx.Scan(
        "SELECT u.id, u.name, u.display_name, max(i.done = 0) FROM todo_items i "
        "JOIN todo_lists l ON l.id = i.list_id JOIN users u ON u.id = l.user_id "
        "WHERE i.project_id = ? AND i.reference_type = ? AND i.reference_id = ? GROUP BY u.id ORDER BY u.name",
        {orm::Value(*project), orm::Value(kind), orm::Value(testRow)}, [&](const orm::Cursor& row) -> Result<void> {
          userRow u;
          u.ID = row.Integer(0);
          u.Name = std::string(row.Text(1));
          u.DisplayName = std::string(row.Text(2));
          users.push_back(Assignee{.User = userFromRow(u), .Open = row.Integer(3) != 0});
          return {};
        });
    if (!scanned) return std::move(scanned).Err();
    return users;
  });
}

Result<void> deleteTaskItemsForTestRow(orm::Handle& h, int64_t testRowID, id::TestKind kind) {
  // The asserts state what the caller must ensure; a build with NDEBUG does not check them.
  assert(h.InWriteTransaction() && "a test loses its task items in the write that deletes it");
  assert(testRowID > 0 && "the task items of a stored test");
  // Cases and sequences are separate tables whose row ids can coincide. Without the type, deleting
  // case 4 would also remove the tasks about sequence 4.
  const auto type = static_cast<int64_t>(kind == id::TestKind::Case ? ReferenceType::Case : ReferenceType::Sequence);
  auto n = h.Exec("DELETE FROM todo_items WHERE reference_type = ? AND reference_id = ?",
                  {orm::Value(type), orm::Value(testRowID)});
  // The number of deleted rows does not matter: a test without tasks is a success too.
  if (!n) return std::move(n).Err();
  return {};
}

}  // namespace vnx::store
