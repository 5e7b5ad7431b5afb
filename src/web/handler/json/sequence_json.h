#pragma once

// The JSON text of test sequences, written straight from the records as the
// cases are (case_json.h): the list of a project's sequences holds every
// listed case whole in every version, the largest document of all. The
// text is exactly what ToJson of the records gives with the testers' e-mail
// addresses hidden as HideTesterEmails hides them (the tests compare the
// two).

#include "domain/test/sequence.h"
#include "domain/user/user.h"
#include "platform/base/json.h"

namespace vnx::web::handler::json {

// One sequence, for the reader (null: an anonymous visitor).
void WriteSequenceJson(platform::base::JsonWriter& w, const domain::test::Sequence& s,
                       const domain::user::User* reader);

}  // namespace vnx::web::handler::json
