#pragma once

// The printable protocol pages of a project: ordinary pages below the
// project's tabs (entry "header"), or with fragment=true only their
// "tab-content". The choice of the protocol list page (the cookies
// "selected" and "type") says which test's protocols the pages show; the
// page script loads them.
//
//   GET …/protocols/print                ProtocolsListGet      the cases and sequences to choose from
//   GET …/protocols/testcases/print      CaseProtocolsGet      the protocols of the chosen case
//   GET …/protocols/testsequences/print  SequenceProtocolsGet  the protocols of the chosen sequence
//
// Each needs DisplayProject (403 "Unauthorized" without it).

#include "platform/http/handler.h"
#include "platform/http/request.h"
#include "platform/http/response.h"
#include "web/handler/printing/stores.h"

namespace vnx::web::handler::printing {

platform::http::Handler ProtocolsListGet(const Stores& stores);  // caseLister, sequenceLister
void CaseProtocolsGet(platform::http::ResponseWriter& w, platform::http::Request& r);
void SequenceProtocolsGet(platform::http::ResponseWriter& w, platform::http::Request& r);

}  // namespace vnx::web::handler::printing
