#pragma once

// Deletion of a test case or a test sequence:
//
//   DELETE …/testcases/:testcase/           CaseDelete      DeleteCase
//   DELETE …/testsequences/:testsequence/   SequenceDelete  DeleteSequence
//
// The store removes what goes with the test; the answer is 303 See Other to
// the test list as a fragment ("..?fragment=true" against the item's path
// with its "/": …/testcases?fragment=true), without a body.

#include "web/handler/deletion/stores.h"
#include "web/handler/route.h"

namespace vnx::web::handler::deletion {

// Under Records::Case and DeleteCase. A case deleted meanwhile is 404; any
// other failure of the store is the 500 page "Not yet recognized error!".
Body CaseDelete(const Stores& stores);  // cases

// The same for a sequence, under Records::Sequence and DeleteSequence;
// a visitor is refused (403) before the flag is asked.
Body SequenceDelete(const Stores& stores);  // sequences

}  // namespace vnx::web::handler::deletion
