#pragma once

// Deletion of a test case (CaseDelete) or a test sequence (SequenceDelete).
// The store removes what goes with the test; the answer is 303 See Other to
// the test list as a fragment ("..?fragment=true" against the item's path
// with its "/": …/testcases?fragment=true), without a body.

#include "web/handler/deletion/stores.h"
#include "web/handler/route.h"

namespace vnx::web::handler::deletion {

// A case deleted meanwhile is 404; any other failure of the store is the 500
// page "Not yet recognized error!".
Body CaseDelete(const Stores& stores);  // cases

// The same for a sequence.
Body SequenceDelete(const Stores& stores);  // sequences

}  // namespace vnx::web::handler::deletion
