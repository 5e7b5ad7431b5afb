#pragma once

// The test cases and sequences of a project as JSON, for the page script: the
// lists (CasesGet, SequencesGet) and one record (CaseGet, SequenceGet). Each
// record whole, with all its versions (a sequence's versions with their whole
// cases); the lists in the store's order (by name). Testers' e-mail addresses
// are shown only to themselves and to administrators.

#include "web/handler/json/stores.h"
#include "web/handler/route.h"

namespace vnx::web::handler::json {

Body CasesGet(const Stores& stores);      // caseReader
Body SequencesGet(const Stores& stores);  // sequences
Outcome CaseGet(const Entities& e, platform::http::ResponseWriter& w, platform::http::Request& r);
Outcome SequenceGet(const Entities& e, platform::http::ResponseWriter& w, platform::http::Request& r);

}  // namespace vnx::web::handler::json
