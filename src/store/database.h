#pragma once

// The database of the system: one SQLite file "vnx.db" in the data folder,
// opened, migrated and synchronised at start-up by InitializeDatabase, which
// gives the engine that the program then hands to every store object it
// builds. No store reaches an engine of its own accord.

#include <memory>
#include <string>

#include "domain/id/id.h"
#include "platform/base/result.h"
#include "platform/orm/engine.h"
#include "store/group_sql.h"
#include "store/owner_sql.h"
#include "store/system_settings_sql.h"
#include "store/user_sql.h"

namespace vnx::store {

namespace base = vnx::platform::base;
namespace orm = vnx::platform::orm;

inline constexpr const char* kDatabaseFileName = "vnx.db";

// Creates the data folder, opens the database file, applies the pending
// migrations, synchronises the tables "system_settings" and "comment" from
// their records and loads the current system settings; then refuses a database that lacks a column of the store's
// tables (checkStoreColumns, store/schema_check.h), naming the column. Any
// failure writes its error with a stack trace to standard error and ends
// the process with exit status 2. Called once at start-up, after the
// configuration is loaded; gives the engine of the opened database.
std::shared_ptr<orm::Engine> InitializeDatabase();

// Store objects on the engine; the route table takes one of each kind at
// start-up (the other stores' accessors are beside them).
std::shared_ptr<usersSQL> GetUserStore(std::shared_ptr<orm::Engine> e);
std::shared_ptr<groupsSQL> GetGroupStore(std::shared_ptr<orm::Engine> e);
std::shared_ptr<ownersSQL> GetOwnerStore(std::shared_ptr<orm::Engine> e);
std::shared_ptr<systemSettingsSQL> GetSystemSettingsStore(std::shared_ptr<orm::Engine> e);

// The steps of InitializeDatabase.

// Creates the configured data folder and its missing parents with mode 0700
// (existing folders stay as they are) and gives it.
base::Result<std::string> initDataDir(const std::string& dataDir);
// The engine for the file "vnx.db" in the data folder; no connection yet.
base::Result<std::shared_ptr<orm::Engine>> initDBEngine(const std::string& dataDir);
// The migration folder: "migrations/sqlite3" in the base folder.
std::string initMigrationSource(const std::string& basePath);
// Applies the pending migrations, synchronises the record tables whether or
// not that failed, and logs "Applied N migrations" (not when the
// synchronisation failed). Gives the first failure.
base::Result<void> migrateDB(orm::Engine& e, const std::string& migrationFolder);
base::Result<void> syncRecordTables(orm::Engine& e);
// Makes an empty settings record current, then the stored one.
base::Result<void> initContextDomain(orm::Engine& e);

// The whole start-up over the given folders; what InitializeDatabase runs.
base::Result<std::shared_ptr<orm::Engine>> openDatabase(const std::string& dataDir, const std::string& basePath);

}  // namespace vnx::store
