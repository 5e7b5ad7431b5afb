#pragma once

// What the store's own sources share of the group store: its rows and
// tables and the lookups that run on a caller's handle. Nothing above the
// store includes it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "domain/group/group.h"
#include "domain/id/id.h"
#include "domain/visibility/visibility.h"
#include "platform/base/result.h"
#include "platform/base/time.h"
#include "platform/orm/engine.h"
#include "platform/orm/table.h"
#include "store/group_store.h"

namespace vnx::store {

namespace base = vnx::platform::base;
namespace orm = vnx::platform::orm;

struct groupRow {
  int64_t ID = 0;
  std::string Name;
  std::string Description;
  domain::visibility::Visibility Visibility = domain::visibility::Visibility::Invalid;
  base::Time CreationDate;
};
const orm::Table<groupRow>& groupTable();

base::Result<void> insertOwnerForGroup(orm::Handle& h, groupRow& row);
base::Result<void> updateOwnerForGroup(orm::Handle& h, const groupRow& row);

}  // namespace vnx::store
