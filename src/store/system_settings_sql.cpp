/*
 * Reads and writes the site-wide settings record through a single table mapping. A save goes to
 * the database first and becomes the process-wide current record only after the database took it,
 * so a failed save leaves that record alone. Reading never touches the process-wide copy.
 */
#include "store/system_settings_rows.h"
#include "store/system_settings_sql.h"

#include "domain/contextdomain/contextdomain.h"
#include "store/sql_util.h"

namespace vnx::store {

using base::Result;
using Settings = domain::system::SystemSettings;

const orm::Table<Settings>& systemSettingsTable() {
  using S = Settings;
  // Built once, on the first call. Updates write the columns listed here, so a field missing from
  // this list would be neither saved nor loaded.
  static const orm::Table<S> table("system_settings",
                                   {{"Id", &S::Id},
                                    {"IsDisplayGlobalMessage", &S::IsDisplayGlobalMessage},
                                    {"IsAccessAllowed", &S::IsAccessAllowed},
                                    {"IsRegistrationAllowed", &S::IsRegistrationAllowed},
                                    {"IsEmailVerification", &S::IsEmailVerification},
                                    {"IsGlobalMessageExpirationDate", &S::IsGlobalMessageExpirationDate},
                                    {"GlobalMessage", &S::GlobalMessage},
                                    {"GlobalMessageType", &S::GlobalMessageType},
                                    {"GlobalMessageTimeStamp", &S::GlobalMessageTimeStamp},
                                    {"GlobalMessageExpirationDate", &S::GlobalMessageExpirationDate},
                                    {"GlobalMessageExpirationDateUnix", &S::GlobalMessageExpirationDateUnix}});
  return table;
}

Result<Settings> systemSettingsSQL::GetSystemSettings() const {
  auto row = orm::First(*e_, systemSettingsTable(), orm::Where());
  if (!row) return std::move(row).Err();
  return row->value_or(Settings{});
}

Result<void> systemSettingsSQL::InsertSystemSettings(Settings& settings) const {
  Settings row = settings;
  // The copy gets the new id; the caller's record changes only after the insert succeeded.
  row.Id = 0;
  if (auto r = orm::Insert(*e_, systemSettingsTable(), row); !r) return r;
  settings.Id = row.Id;
  domain::contextdomain::SetGlobalSystemSettings(settings);
  return {};
}

Result<void> systemSettingsSQL::UpdateSystemSettings(const Settings& settings) const {
  Settings row = settings;
  if (row.Id == 0) row.Id = 1;
  // kAll also writes false flags, empty texts and unset dates, so settings can be switched off
  // again.
  if (auto r = updateOneByID(*e_, systemSettingsTable(), row, orm::UpdateMode::kAll); !r) return r;
  domain::contextdomain::SetGlobalSystemSettings(settings);
  return {};
}

}  // namespace vnx::store
