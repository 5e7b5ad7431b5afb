#pragma once

// The migration runner: applies the SQL migration files of a folder that the
// database has not seen yet, and records each applied file in its own
// bookkeeping table ("vnx_migrations") of the same database.
//
// A migration file is a file of the folder whose name ends in ".sql". Its
// sections begin with comment lines:
//
//   -- +migrate Up                 statements that apply the migration
//   -- +migrate Down               statements that undo it (not run here)
//   -- +migrate Up notransaction   the same, run outside a transaction
//   -- +migrate StatementBegin / StatementEnd   accepted and ignored
//
// Files are applied in the order of their names, leading numbers compared as
// numbers (2_x.sql before 10_y.sql), names without a number last. Each file
// runs in a transaction of its own together with its bookkeeping row, so a
// failing file leaves nothing of itself behind; the files before it stay
// applied.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"
#include "platform/orm/engine.h"

namespace vnx::platform::migrate {

inline constexpr std::string_view kBookkeepingTable = "vnx_migrations";

struct Migration {
  std::string id;  // the file name
  std::string up;  // the statements that apply it
  bool inTransaction = true;
};

// Parses one migration file's text.
base::Result<Migration> Parse(std::string id, std::string_view text);

// Reads and parses every migration file of the folder, in applying order.
base::Result<std::vector<Migration>> ReadFolder(const std::string& folder);

// Whether migration file a is applied before b.
bool Before(std::string_view a, std::string_view b);

struct Outcome {
  int applied = 0;                   // migrations applied in this run
  std::optional<base::Error> error;  // the failure that ended the run
};

// Applies every pending up-migration of the folder.
Outcome ApplyUp(orm::Engine& engine, const std::string& folder);

// The ids of the migrations recorded as applied, in the order applied.
base::Result<std::vector<std::string>> Applied(orm::Handle& h);

}  // namespace vnx::platform::migrate
