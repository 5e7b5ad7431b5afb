#pragma once

// The table "owners": one row per user and per group, so that both share one
// name space and either can own projects. A user's or group's own row takes
// the id of its owners row. What the store's own sources share of it: the
// row, the table and the lookups. Nothing above the store includes it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "domain/id/id.h"
#include "platform/base/result.h"
#include "platform/orm/engine.h"
#include "platform/orm/table.h"

namespace vnx::store {

namespace base = vnx::platform::base;
namespace orm = vnx::platform::orm;

struct ownerRow {
  int64_t ID = 0;
  std::string Name;
};
const orm::Table<ownerRow>& ownerTable();

// Lookups for the other stores; each runs on the caller's handle (its
// transaction or the engine).

// The owners row id of a name, or none.
base::Result<std::optional<int64_t>> getOwnerRowID(orm::Handle& h, const std::string& name);
// The same; an unknown name is the error "no owner with name %#v".
base::Result<int64_t> lookupOwnerRowID(orm::Handle& h, const std::string& name);
// That error, of a name that no owner has.
base::Error noOwnerError(const std::string& name);
// The owner's name; an unknown id is the error "no owner with the id %#v".
base::Result<std::string> getOwnerRowByID(orm::Handle& h, int64_t id);
// All owners rows ordered by name (byte order).
base::Result<std::vector<ownerRow>> listOwnerRows(orm::Handle& h);

}  // namespace vnx::store
