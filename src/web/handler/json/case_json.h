#pragma once

// The JSON text of test cases, written straight from the records by their
// field tables, without a tree in between: the list of a project's cases is
// the largest document the pages read, and a tree of a thousand cases costs
// as much again as reading them. The text is what ToJson of the records
// gives, but for the testers' e-mail addresses, which only those may see
// whom domain::user::MaySeeEmail lets.

#include <string>
#include <vector>

#include "domain/test/case.h"
#include "domain/user/user.h"
#include "platform/base/json.h"

namespace vnx::web::handler::json {

// One case, for the reader (null: an anonymous visitor).
void WriteCaseJson(platform::base::JsonWriter& w, const domain::test::Case& c, const domain::user::User* reader);

// The list of the cases as a JSON array.
std::string CasesJson(const std::vector<domain::test::Case>& cases, const domain::user::User* reader);

}  // namespace vnx::web::handler::json
