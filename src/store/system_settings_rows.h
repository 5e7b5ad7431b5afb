#pragma once

// What the store's own sources share of the system settings store: its
// table. Nothing above the store includes it.

#include <memory>

#include "domain/system/system.h"
#include "platform/base/result.h"
#include "platform/orm/engine.h"
#include "platform/orm/table.h"
#include "store/system_settings_store.h"

namespace vnx::store {

namespace base = vnx::platform::base;
namespace orm = vnx::platform::orm;

// The table as the record defines it.
const orm::Table<domain::system::SystemSettings>& systemSettingsTable();

}  // namespace vnx::store
