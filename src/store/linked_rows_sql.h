#pragma once

// The users and labels that link rows point at, read for many records at
// once: the testers of case and sequence versions and the labels of cases
// and sequences. The caller reads its own link rows; these functions read
// the linked rows in one statement (split only where SQLite's limit on bound
// values asks for it) and group them by record.

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "domain/project/project.h"
#include "domain/user/user.h"
#include "platform/base/result.h"
#include "platform/orm/engine.h"

namespace vnx::store {

namespace base = vnx::platform::base;
namespace orm = vnx::platform::orm;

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
