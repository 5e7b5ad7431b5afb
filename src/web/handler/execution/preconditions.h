#pragma once

// The precondition results of a posted protocol, as they may be stored.
// The client only names a precondition by its id; what the protocol keeps
// of it is the precondition the recorded version holds, so a protocol
// never records a precondition text of another version or another test.

#include <source_location>
#include <vector>

#include "domain/test/case.h"
#include "domain/test/protocol.h"
#include "platform/base/result.h"

namespace vnx::web::handler::execution {

// One result per posted entry, in the posted order, each with the
// version's precondition of that id and the posted text. An id the version
// does not hold, or a second result for one precondition, is refused with
// a rule violation (answered 400); nothing else of the posted precondition
// is read.
platform::base::Result<std::vector<domain::test::PreconditionResult>> matchPreconditionResults(
    const std::vector<domain::test::Precondition>& ofVersion,
    const std::vector<domain::test::PreconditionResult>& posted,
    std::source_location where = std::source_location::current());

}  // namespace vnx::web::handler::execution
