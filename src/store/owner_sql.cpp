/*
 * Keeps the lookups over the "owners" table in one place, all through one shared table
 * description. The lookup by name returns an optional row id, and two others build on it: the
 * existence check turns a missing name into false, the strict lookup turns it into an error. A
 * database error is passed on in each case.
 */
#include "store/owner_rows.h"
#include "store/owner_sql.h"

#include "platform/base/strconv.h"
#include "store/sql_util.h"

namespace vnx::store {

using base::Error;
using base::Result;

const orm::Table<ownerRow>& ownerTable() {
  static const orm::Table<ownerRow> table("owners", {{"ID", &ownerRow::ID}, {"Name", &ownerRow::Name}});
  return table;
}

Result<bool> ownersSQL::Exists(const domain::id::ActorID& id) const {
  // Only the text of the actor id is looked up, so the answer does not tell a user from a group.
  auto row = getOwnerRowID(*e_, id.Actor());
  if (!row) return std::move(row).Err();
  return row->has_value();
}

Result<std::optional<int64_t>> getOwnerRowID(orm::Handle& h, const std::string& name) {
  auto row = orm::First(h, ownerTable(), orm::Where().Eq("name", name));
  if (!row) return std::move(row).Err();
  if (!row->has_value()) return std::optional<int64_t>();
  return std::optional<int64_t>((*row)->ID);
}

Error noOwnerError(const std::string& name) { return Error(fmt::format("no owner with name {}", base::Quote(name))); }

Result<int64_t> lookupOwnerRowID(orm::Handle& h, const std::string& name) {
  auto id = getOwnerRowID(h, name);
  if (!id) return std::move(id).Err();
  if (!id->has_value()) return noOwnerError(name);
  return **id;
}

Result<std::string> getOwnerRowByID(orm::Handle& h, int64_t id) {
  auto row = orm::FindByID(h, ownerTable(), id);
  if (!row) return std::move(row).Err();
  if (!row->has_value()) return Error(fmt::format("no owner with the id {}", id));
  return (*row)->Name;
}

Result<std::vector<ownerRow>> listOwnerRows(orm::Handle& h) {
  return orm::Select(h, ownerTable(), orm::Where(), orm::OrderBy("name"));
}

}  // namespace vnx::store
