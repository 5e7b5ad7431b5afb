#pragma once

// Helpers that every store file shares: the texts of the store conventions
// and the update that must hit exactly one row.

#include <cstdint>
#include <string>

#include <fmt/format.h>

#include "platform/base/result.h"
#include "platform/orm/engine.h"
#include "platform/orm/query.h"

namespace vnx::store {

namespace base = vnx::platform::base;
namespace orm = vnx::platform::orm;

// The error of an update by id that did not change exactly one row.
inline base::Error affectedRowsError(int64_t n) {
  return base::Error(fmt::format("invalid number of affected rows ({}) when updating", n));
}

// An update by id that must change exactly one row.
template <class Row>
base::Result<void> updateOneByID(orm::Handle& h, const orm::Table<Row>& t, const Row& row,
                                 orm::UpdateMode mode = orm::UpdateMode::kNonEmpty) {
  auto n = orm::UpdateByID(h, t, row, mode);
  if (!n) return std::move(n).Err();
  if (*n != 1) return affectedRowsError(*n);
  return {};
}

}  // namespace vnx::store
