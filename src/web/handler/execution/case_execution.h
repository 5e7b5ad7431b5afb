#pragma once

// The execution of one version of a test case: its start page
// (CaseStartPageGet) and the pages of the wizard (CaseExecutionPost). A run
// whose session ended on the way (a restart, an expired cookie) meets the 403
// that offers the sign-in, so the wizard can keep its entries.
//
// The server keeps nothing between the pages: every POST carries the
// wizard's state (the form values "step", "case", "duration",
// "caseProtocol", "seqProtocol", "isInSequenceExecution" and "version") and
// names by "step" the page it comes from. With n steps: step 0 gives step
// page 1, step k (1 to n - 1) step page k + 1, step n the summary, step
// n + 1 the save; a version without steps saves on any step; every other
// step (-1 for a non-number, -2 when absent) is answered 404.
//
// A case runs in the version "version" names (the newest when absent);
// inside a sequence run, where "version" names the sequence's version, it
// runs in its newest version on every page of the case and at its save.
//
// The save stores the posted protocol under the identity the request gives
// it: the addressed case in the version the run executes, the signed-in
// user's display name as tester, a number drawn with GetProtocolNr and the
// time of the save. A posted protocol that names another test is refused
// with 403; one of another version, with a result outside 0 to 4, with a
// time that is negative or beyond what a duration holds, with another
// number of step results than the version has steps, or with a result for
// a precondition the version does not have (KeepVersionPreconditions), and
// a version that no longer exists, with 400; so is wizard state that
// cannot be read. Nothing is stored then. The precondition results are
// stored with the version's own preconditions. After the save the tester
// goes back to the case page (303 to its fragment).

#include <functional>
#include <memory>
#include <optional>

#include "domain/test/protocol.h"
#include "domain/test/protocol_nr.h"
#include "domain/test/sequence.h"
#include "platform/base/result.h"
#include "platform/http/request.h"
#include "platform/http/response.h"
#include "web/handler/execution/progress.h"
#include "web/handler/execution/stores.h"
#include "web/handler/route.h"

namespace vnx::web::handler::execution {

// After a case of a sequence run is saved, the sequence flow takes over
// with the sequence protocol that now lists the saved case protocol; it
// writes the answer or returns what failed.
using SequenceHandOver = std::function<Outcome(http::ResponseWriter& w, http::Request& r,
                                               domain::test::SequenceExecutionProtocol& seqProtocol)>;

// Before a case of a sequence run is saved, the sequence flow checks that
// the run can go on with the posted sequence protocol; when it cannot, the
// check returns the refusal, which is the answer, and nothing is stored.
using SequenceCheck = std::function<platform::base::Result<void>(http::Request& r)>;

// The part of a run that belongs to a sequence: the run's meter, the
// sequence version being executed, the check before each case is saved
// and what takes over after it.
struct SequenceRun {
  std::shared_ptr<progressMeter> progress;
  domain::test::SequenceVersion version;
  SequenceHandOver handOver;
  SequenceCheck check;
};

// Checks the version "version" names (400), then shows the start page.
Body CaseStartPageGet();

// Checks, in this order: the version of the run (400; 404 when a case of a
// sequence has none), the meter's reading of the request, then the page
// "step" names, each with its own checks (above). The route of a single case
// builds it once without a sequence run; each request then uses a new case
// meter. A sequence run builds one per request with its own, and calls it
// with the records that name the case at the run's position. Needs protocols,
// caseProtocols and cases.
Body CaseExecutionPost(const Stores& stores, std::optional<SequenceRun> sequence = std::nullopt);

}  // namespace vnx::web::handler::execution
