#pragma once

// The protocol list page of a project (ProtocolsGet) and the choice the page
// keeps. The page offers the project's test cases and sequences; the page
// script keeps the tester's choice of one of them in the cookies "selected"
// (its name) and "type" ("testcases" or "testsequences") and shows the
// protocols of the chosen test. The server only reads the cookies
// (web/handler/selection.h).

#include <memory>
#include <string>
#include <string_view>

#include "platform/http/request.h"
#include "web/handler/list/stores.h"
#include "web/handler/route.h"
#include "web/handler/selection.h"

namespace vnx::web::handler::list {

// A failing name list is answered as its error.
Body ProtocolsGet(const Stores& stores);  // cases, sequences

}  // namespace vnx::web::handler::list
