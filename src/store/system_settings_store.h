#pragma once

// The site-wide settings: one row of the table "system_settings", which the
// record SystemSettings defines. After every successful save the
// process-wide current settings are the record saved.

#include <memory>

#include "domain/system/system.h"
#include "platform/base/result.h"

namespace vnx::store {

namespace base = vnx::platform::base;

class SystemSettings {
 public:
  virtual ~SystemSettings() = default;
  // The stored settings; a record of zero values with Id 0 when there is
  // none yet.
  virtual base::Result<domain::system::SystemSettings> GetSystemSettings() const = 0;
  // Stores the record as a new row and writes the new id into it.
  virtual base::Result<void> InsertSystemSettings(domain::system::SystemSettings& settings) const = 0;
  // Writes every field of the record into the stored row (the row of the
  // record's Id; Id 0 means the first row, 1). An update that changes no row
  // is an error, and the current settings then stay as they were.
  virtual base::Result<void> UpdateSystemSettings(const domain::system::SystemSettings& settings) const = 0;
};

}  // namespace vnx::store
