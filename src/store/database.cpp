/*
 * Brings the database up in a fixed order and gives its engine: data folder, engine, migrations,
 * record tables, settings. Each step hands its failure back as a Result and openDatabase stops
 * there; turning a failure into the end of the process is left to InitializeDatabase, which also
 * checks the columns. The order matters, as the settings are read from a table that migrateDB has
 * just synchronised. The store accessors open nothing and work on the engine they are given.
 */
#include "store/database.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <utility>

#include <boost/stacktrace.hpp>
#include <fmt/format.h>

#include "config/config.h"
#include "domain/contextdomain/contextdomain.h"
#include "platform/base/log.h"
#include "platform/migrate/migrate.h"
#include "platform/orm/sync.h"
#include "store/comment_table.h"
#include "store/owner_rows.h"
#include "store/schema_check.h"
#include "store/system_settings_rows.h"
#include "store/owner_sql.h"

namespace vnx::store {

using base::Error;
using base::Result;
namespace fs = std::filesystem;

namespace {

// Writes the error and where it happened, and ends the process at once.
[[noreturn]] void stopProcess(const Error& err) {
  // Flushed by hand, because std::_Exit runs no destructors or exit handlers.
  std::cerr << err.Message() << "\n" << boost::stacktrace::stacktrace() << std::flush;
  std::_Exit(2);
}

}  // namespace

// Like the accessors below, makes a new object on every call; the object shares ownership of the
// engine and so keeps it alive.
std::shared_ptr<usersSQL> GetUserStore(std::shared_ptr<orm::Engine> e) {
  return std::make_shared<usersSQL>(std::move(e));
}
std::shared_ptr<groupsSQL> GetGroupStore(std::shared_ptr<orm::Engine> e) {
  return std::make_shared<groupsSQL>(std::move(e));
}
std::shared_ptr<ownersSQL> GetOwnerStore(std::shared_ptr<orm::Engine> e) {
  return std::make_shared<ownersSQL>(std::move(e));
}
std::shared_ptr<systemSettingsSQL> GetSystemSettingsStore(std::shared_ptr<orm::Engine> e) {
  return std::make_shared<systemSettingsSQL>(std::move(e));
}

Result<std::string> initDataDir(const std::string& dataDir) {
  if (dataDir.empty()) return Error("no data folder configured");
  // Folder by folder, so that every folder made here gets mode 0700 and the
  // existing ones keep theirs.
  fs::path built;
  for (const auto& part : fs::path(dataDir)) {
    built /= part;
    // The part is appended before this check so that an absolute path keeps its root: "/srv/data/"
    // comes as "/", "srv", "data" and an empty part for the trailing slash, and only the two names
    // need a mkdir.
    if (part.empty() || part == "/") continue;
    // EEXIST is no failure here, but it is also what a plain file of that name gives; the check
    // after the loop catches that for the last part.
    if (::mkdir(built.c_str(), 0700) != 0 && errno != EEXIST) {
      return Error(fmt::format("mkdir {}: {}", built.string(), std::strerror(errno)));
    }
  }
  std::error_code ec;
  if (!fs::is_directory(dataDir, ec)) return Error(fmt::format("mkdir {}: not a folder", dataDir));
  return dataDir;
}

Result<std::shared_ptr<orm::Engine>> initDBEngine(const std::string& dataDir) {
  return orm::Engine::Open((fs::path(dataDir) / kDatabaseFileName).string());
}

std::string initMigrationSource(const std::string& basePath) {
  return (fs::path(basePath) / "migrations" / "sqlite3").string();
}

Result<void> syncRecordTables(orm::Engine& e) {
  if (auto r = orm::SyncTable(e, systemSettingsTable()); !r) return r;
  return orm::SyncTable(e, commentTable());
}

Result<void> migrateDB(orm::Engine& e, const std::string& migrationFolder) {
  auto outcome = platform::migrate::ApplyUp(e, migrationFolder);
  // Runs before the outcome is looked at, so a failed migration still leaves the record tables in
  // place. If both fail, the error of the synchronisation is the one returned.
  if (auto r = syncRecordTables(e); !r) return r;
  base::LogPrintf("Applied {} migrations", outcome.applied);
  if (outcome.error) return *outcome.error;
  return {};
}

Result<void> initContextDomain(orm::Engine& e) {
  domain::contextdomain::InitializeContextDomain();
  // shared_from_this needs an engine that a shared_ptr already owns; one on the stack would throw.
  auto settings = systemSettingsSQL(e.shared_from_this()).GetSystemSettings();
  if (!settings) return std::move(settings).Err();
  domain::contextdomain::SetGlobalSystemSettings(std::move(*settings));
  return {};
}

Result<std::shared_ptr<orm::Engine>> openDatabase(const std::string& dataDir, const std::string& basePath) {
  auto dir = initDataDir(dataDir);
  // Logged before the result is checked, so the configured path is in the log even when the folder
  // could not be made.
  base::LogPrintf("Loading sqlite database from: {}", dataDir);
  if (!dir) return std::move(dir).Err();
  auto e = initDBEngine(*dir);
  if (!e) return std::move(e).Err();
  if (auto r = migrateDB(**e, initMigrationSource(basePath)); !r) return std::move(r).Err();
  if (auto r = initContextDomain(**e); !r) return std::move(r).Err();
  return *e;
}

std::shared_ptr<orm::Engine> InitializeDatabase() {
  auto e = openDatabase(config::GetConfiguration().DataDir, config::GetBasePath());
  if (!e) stopProcess(e.Err());
  // Only this way in checks the columns; a caller of openDatabase gets an engine without that
  // check.
  if (auto columns = checkStoreColumns(**e); !columns) stopProcess(columns.Err());
  return *e;
}

}  // namespace vnx::store
