#pragma once

// The print views of a project's tests: HTML pages laid out for the
// browser's print dialog (the print frame, entry "header-print"), or with
// fragment=true only their "tab-content".
//
//   CasesListGet      every case, all versions
//   CaseGet           one version ("version", the newest without)
//   SequencesListGet  every sequence
//   SequenceGet       one version
//
// A "version" that the test does not have is 400 "Invalid testcase version."
// or "Invalid test sequence version.". A test's testers are named as its own
// page names them (AssignedTesters).

#include "platform/http/request.h"
#include "platform/http/response.h"
#include "web/handler/printing/stores.h"
#include "web/handler/route.h"

namespace vnx::web::handler::printing {

Body CasesListGet(const Stores& stores);      // caseLister
Body SequencesListGet(const Stores& stores);  // sequenceLister
Body CaseGet(const Stores& stores);           // assignees
Body SequenceGet(const Stores& stores);       // assignees

}  // namespace vnx::web::handler::printing
