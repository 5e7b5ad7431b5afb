#pragma once

// The dashboard of a project. For every test case and sequence, the result of
// its latest execution on each SUT version and variant of the project.

#include <memory>

#include "web/handler/display/stores.h"
#include "web/handler/route.h"

namespace vnx::web::handler::display {

// The project is read anew (404 when it was removed meanwhile), and the
// protocol summaries of the whole project once per request, grouped by
// test; a failing read is answered as its error.
Body DashboardGet(const Stores& stores);  // projects, cases, sequences, both protocol listers

}  // namespace vnx::web::handler::display
