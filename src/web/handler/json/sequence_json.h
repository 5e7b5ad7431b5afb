#pragma once

// The JSON text of test sequences, written straight from the records by
// their field tables as the cases are (case_json.h): the list of a
// project's sequences holds every listed case whole in every version, the
// largest document of all. The text is what ToJson of the records gives,
// but for the testers' e-mail addresses, which only those may see whom
// domain::user::MaySeeEmail lets.

#include "domain/test/sequence.h"
#include "domain/user/user.h"
#include "platform/base/json.h"

namespace vnx::web::handler::json {

// One sequence, for the reader (null: an anonymous visitor).
void WriteSequenceJson(platform::base::JsonWriter& w, const domain::test::Sequence& s,
                       const domain::user::User* reader);

}  // namespace vnx::web::handler::json
