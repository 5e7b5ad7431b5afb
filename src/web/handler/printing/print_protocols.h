#pragma once

// The printable protocol pages of a project: ordinary pages below the
// project's tabs (entry "header"), or with fragment=true only their
// "tab-content". The choice of the protocol list page (the cookies
// "selected" and "type") says which test's protocols the pages show; the
// page script loads them.
//
//   ProtocolsListGet      the cases and sequences to choose from
//   CaseProtocolsGet      the protocols of the chosen case
//   SequenceProtocolsGet  the protocols of the chosen sequence

#include "platform/http/request.h"
#include "platform/http/response.h"
#include "web/handler/printing/stores.h"
#include "web/handler/route.h"

namespace vnx::web::handler::printing {

Body ProtocolsListGet(const Stores& stores);  // caseLister, sequenceLister
Outcome CaseProtocolsGet(const Entities& e, platform::http::ResponseWriter& w, platform::http::Request& r);
Outcome SequenceProtocolsGet(const Entities& e, platform::http::ResponseWriter& w, platform::http::Request& r);

}  // namespace vnx::web::handler::printing
