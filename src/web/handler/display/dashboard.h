#pragma once

// The dashboard of a project: GET /:container/:project/dashboard/. For
// every test case and sequence, the result of its latest execution on each
// SUT version and variant of the project (DisplayProject needed).

#include <memory>

#include "platform/http/handler.h"
#include "web/handler/display/stores.h"

namespace vnx::web::handler::display {

// The project is read anew, and the protocol summaries of the whole
// project once per request, grouped by test.
platform::http::Handler DashboardGet(const Stores& stores);  // projects, cases, sequences, both protocol listers

}  // namespace vnx::web::handler::display
