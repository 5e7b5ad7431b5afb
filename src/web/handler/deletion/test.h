#pragma once

// Deletion of a test case or a test sequence:
//
//   DELETE …/testcases/:testcase/           CaseDelete      DeleteCase
//   DELETE …/testsequences/:testsequence/   SequenceDelete  DeleteSequence
//
// The store removes what goes with the test; the answer is 303 See Other to
// the test list as a fragment ("..?fragment=true" against the item's path
// with its "/": …/testcases?fragment=true), without a body.

#include "platform/http/handler.h"
#include "web/handler/deletion/stores.h"

namespace vnx::web::handler::deletion {

// Checks, in this order: the project and the case (500, empty body),
// DeleteCase (403); a failure of the store is the 500 page "Not yet
// recognized error!".
platform::http::Handler CaseDelete(const Stores& stores);  // cases

// The same for a sequence, except that the first check also asks for a
// signed-in user: an anonymous visitor gets the 500 answer with an empty
// body, not 403.
platform::http::Handler SequenceDelete(const Stores& stores);  // sequences

}  // namespace vnx::web::handler::deletion
