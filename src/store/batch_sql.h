#pragma once

// Reading the rows of many records at once. Lists of row ids go into a
// statement as one bound value, so that its text is the same however many
// ids there are; the users and labels that link rows point at (the testers
// of case and sequence versions, the labels of cases and sequences) are read
// in one statement and grouped by record.

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "domain/project/project.h"
#include "domain/user/user.h"
#include "platform/base/result.h"
#include "platform/orm/engine.h"
#include "platform/orm/query.h"

namespace vnx::store {

namespace base = vnx::platform::base;
namespace orm = vnx::platform::orm;

// The condition "column holds one of the ids". The ids are bound as one
// JSON array that SQLite's json_each reads, so the statement is prepared once
// and binds one value; an empty list answers nothing without asking the
// database.
orm::Where idIn(std::string column, const std::vector<int64_t>& ids);

// A link of a record (its row id) to another row (that row's id).
struct rowLink {
  int64_t Record = 0;
  int64_t Target = 0;
};

// The linked users of each record by user name, as their accounts are now;
// links to users that are gone are dropped, records without any are absent.
base::Result<std::unordered_map<int64_t, std::map<std::string, domain::user::User>>> usersOfLinks(
    orm::Handle& h, const std::vector<rowLink>& links);

// The linked project labels of each record, each once, sorted by name in
// byte order; records without any are absent.
base::Result<std::unordered_map<int64_t, std::vector<domain::project::Label>>> labelsOfLinks(
    orm::Handle& h, const std::vector<rowLink>& links);

// The distinct values, in first-seen order.
std::vector<int64_t> distinctIDs(const std::vector<int64_t>& ids);

}  // namespace vnx::store
