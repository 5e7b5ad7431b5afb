#pragma once

// The pages of one stored execution protocol of a case (CaseProtocolsGet) or
// a sequence (SequenceProtocolsGet).
//
// Each shows the protocol with the version of the test that was run (an
// empty version when that version no longer exists); a sequence protocol
// also shows the case protocols of its run. Beside the protocol the pages
// get the protocol list's choice from the form values "selected" and
// "type" (not from its cookies). Full page below the project's tabs, or
// with fragment=true only its "tab-content".

#include <memory>

#include "platform/http/request.h"
#include "platform/http/response.h"
#include "web/handler/display/stores.h"
#include "web/handler/route.h"

namespace vnx::web::handler::display {

// The form values of the protocol list's choice.
inline constexpr std::string_view kSelectedValue = "selected";
inline constexpr std::string_view kTypeValue = "type";

// Reads no store: the middleware has loaded the protocol.
Outcome CaseProtocolsGet(const Entities& e, platform::http::ResponseWriter& w, platform::http::Request& r);
// Reads the case protocols of the run; the first that cannot be read is
// answered 500 "Can't retrieve protocols".
Body SequenceProtocolsGet(const Stores& stores);  // caseProtocols

}  // namespace vnx::web::handler::display
