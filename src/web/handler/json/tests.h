#pragma once

// The test cases and sequences of a project as JSON, for the page script:
//
//   GET …/testcases/json                        CasesGet       DisplayProject
//   GET …/testcases/:testcase/json              CaseGet        DisplayProject
//   GET …/testsequences/json                    SequencesGet   DisplayProject
//   GET …/testsequences/:testsequence/json      SequenceGet    DisplayProject
//
// Each record whole, with all its versions (a sequence's versions with
// their whole cases); the lists in the store's order (by name). Testers'
// e-mail addresses are shown only to themselves and to administrators.

#include "platform/http/handler.h"
#include "web/handler/json/stores.h"

namespace vnx::web::handler::json {

platform::http::Handler CasesGet(const Stores& stores);      // caseReader
platform::http::Handler SequencesGet(const Stores& stores);  // sequences
void CaseGet(platform::http::ResponseWriter& w, platform::http::Request& r);
void SequenceGet(platform::http::ResponseWriter& w, platform::http::Request& r);

}  // namespace vnx::web::handler::json
