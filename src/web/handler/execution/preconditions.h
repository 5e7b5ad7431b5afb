#pragma once

// The precondition results of a posted protocol, held to the version it
// records. The wizard posts each result with the precondition it answers,
// and the store later shows the precondition's text by its id alone; an id
// taken from another version, test or project would put that text (which
// the tester may not be allowed to read) into this protocol. So a posted
// result must name a precondition of the recorded version, and it is kept
// with that version's own record of it.
//
// Case protocols and sequence protocols are both held to their version
// this way.

#include <source_location>
#include <vector>

#include "domain/test/case.h"
#include "domain/test/protocol.h"
#include "platform/base/result.h"

namespace vnx::web::handler::execution {

// The posted results, in the order posted, each with the version's
// precondition of the posted id (its id, version row and text) and the
// posted result text; nothing else of the posted precondition is read. An
// id that is no precondition of the version, or one posted twice, is
// refused with a rule violation naming it (answered 400 "Invalid
// protocol"), and the caller stores nothing.
platform::base::Result<std::vector<domain::test::PreconditionResult>> KeepVersionPreconditions(
    const std::vector<domain::test::Precondition>& versionPreconditions,
    const std::vector<domain::test::PreconditionResult>& posted,
    std::source_location where = std::source_location::current());

}  // namespace vnx::web::handler::execution
