#pragma once

// The system settings store over the database: the concrete store that the wiring
// builds and hands out as the interfaces of store/system_settings_store.h.

#include <memory>

#include "platform/orm/engine.h"
#include "store/system_settings_store.h"

namespace vnx::store {

namespace orm = vnx::platform::orm;

class systemSettingsSQL final : public SystemSettings {
 public:
  explicit systemSettingsSQL(std::shared_ptr<orm::Engine> e) : e_(std::move(e)) {}
  base::Result<domain::system::SystemSettings> GetSystemSettings() const override;
  base::Result<void> InsertSystemSettings(domain::system::SystemSettings& settings) const override;
  base::Result<void> UpdateSystemSettings(const domain::system::SystemSettings& settings) const override;

 private:
  std::shared_ptr<orm::Engine> e_;
};

}  // namespace vnx::store
