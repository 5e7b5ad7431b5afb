#pragma once

// The precondition results of a posted protocol, held to the version it
// records. The wizard posts each result with the precondition it answers,
// and the store later shows the precondition's text by its id alone; an id
// taken from another version, test or project would put that text (which
// the tester may not be allowed to read) into this protocol. So a posted
// result must name a precondition of the recorded version, and it is kept
// with that version's own record of it.
//
// The case execution uses it for case protocols; a sequence protocol's
// results are held to the sequence version the same way.

#include <string>
#include <vector>

#include "domain/test/case.h"
#include "domain/test/protocol.h"
#include "platform/base/result.h"

namespace vnx::web::handler::execution {

// The posted results, in the order posted, each with the version's
// precondition of the posted id (its id, version row and text) and the
// posted result text. An id that is no precondition of the version, or one
// posted twice, is an error naming it; the caller answers it with 400 and
// stores nothing.
platform::base::Result<std::vector<domain::test::PreconditionResult>> KeepVersionPreconditions(
    const std::vector<domain::test::Precondition>& versionPreconditions,
    const std::vector<domain::test::PreconditionResult>& posted);

}  // namespace vnx::web::handler::execution
