#pragma once

// The tester and label links that case versions and sequence versions,
// cases and sequences keep alike: tables of rows {their own id, the
// record's row id, the linked row's id}, one table per kind of record. Each
// table names its columns (the record's is its second); the functions here
// take the table and do the rest the same way for both kinds. They run on
// the caller's handle, inside the store's transaction.

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "domain/project/project.h"
#include "domain/user/user.h"
#include "platform/base/result.h"
#include "platform/orm/engine.h"
#include "platform/orm/table.h"

namespace vnx::store {

namespace base = vnx::platform::base;
namespace orm = vnx::platform::orm;

struct linkRow {
  int64_t ID = 0;
  int64_t Record = 0;  // the row id of the version, case or sequence
  int64_t Target = 0;  // the row id of the user or label
};

// Links the record to the accounts of the users in the map (by each user's
// Name; names without an account are dropped).
base::Result<void> saveTesterLinks(orm::Handle& h, const orm::Table<linkRow>& table, int64_t recordRowID,
                                   const std::map<std::string, domain::user::User>& testers);
// The testers of each of the records (by row id) by user name, as their
// accounts are now; records without testers are absent.
base::Result<std::unordered_map<int64_t, std::map<std::string, domain::user::User>>> listTesterLinks(
    orm::Handle& h, const orm::Table<linkRow>& table, const std::vector<int64_t>& recordRowIDs);

// Replaces the record's label links by the project's labels named in the
// list (each at most once; names the project lacks are dropped).
base::Result<void> replaceLabelLinks(orm::Handle& h, const orm::Table<linkRow>& table, int64_t recordRowID,
                                     int64_t projectRowID, const std::vector<domain::project::Label>& labels);
// The labels of each of the records (by row id) as the project has them
// now, sorted by name; records without labels are absent.
base::Result<std::unordered_map<int64_t, std::vector<domain::project::Label>>> listLabelLinks(
    orm::Handle& h, const orm::Table<linkRow>& table, const std::vector<int64_t>& recordRowIDs);

}  // namespace vnx::store
