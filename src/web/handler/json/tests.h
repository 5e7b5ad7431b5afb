#pragma once

// The test cases and sequences of a project as JSON, for the page script:
//
//   GET …/testcases/json                        CasesGet       Records::Project and DisplayProject
//   GET …/testcases/:testcase/json              CaseGet        Records::Case and DisplayProject
//   GET …/testsequences/json                    SequencesGet   Records::Project and DisplayProject
//   GET …/testsequences/:testsequence/json      SequenceGet    Records::Sequence and DisplayProject
//
// Each record whole, with all its versions (a sequence's versions with
// their whole cases); the lists in the store's order (by name). Testers'
// e-mail addresses are shown only to themselves and to administrators.

#include "web/handler/json/stores.h"
#include "web/handler/route.h"

namespace vnx::web::handler::json {

Body CasesGet(const Stores& stores);      // caseReader
Body SequencesGet(const Stores& stores);  // sequences
Outcome CaseGet(const Entities& e, platform::http::ResponseWriter& w, platform::http::Request& r);
Outcome SequenceGet(const Entities& e, platform::http::ResponseWriter& w, platform::http::Request& r);

}  // namespace vnx::web::handler::json
