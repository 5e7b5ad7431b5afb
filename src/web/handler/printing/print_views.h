#pragma once

// The print views of a project's tests: HTML pages laid out for the
// browser's print dialog (the print frame, entry "header-print"), or with
// fragment=true only their "tab-content".
//
//   GET …/testcases/print                   CasesListGet      every case, all versions
//   GET …/testcases/:testcase/print         CaseGet           one version ("version", the newest without)
//   GET …/testsequences/print               SequencesListGet  every sequence
//   GET …/testsequences/:testsequence/print SequenceGet       one version
//
// Each needs DisplayProject (403 "Unauthorized" without it).

#include "platform/http/handler.h"
#include "platform/http/request.h"
#include "platform/http/response.h"
#include "web/handler/printing/stores.h"

namespace vnx::web::handler::printing {

platform::http::Handler CasesListGet(const Stores& stores);      // caseLister
platform::http::Handler SequencesListGet(const Stores& stores);  // sequenceLister
void CaseGet(platform::http::ResponseWriter& w, platform::http::Request& r);
void SequenceGet(platform::http::ResponseWriter& w, platform::http::Request& r);

}  // namespace vnx::web::handler::printing
