#pragma once

// The execution of one version of a test case:
//
//   GET  …/testcases/:testcase/execute   CaseStartPageGet    Execute
//   POST …/testcases/:testcase/execute   CaseExecutionPost   Execute, signed in
//
// The server keeps nothing between the pages: every POST carries the
// wizard's state (the form values "step", "case", "duration",
// "caseProtocol", "seqProtocol", "isInSequenceExecution" and "version") and
// names by "step" the page it comes from. With n steps: step 0 gives step
// page 1, step k (1 to n - 1) step page k + 1, step n the summary, step
// n + 1 the save; a version without steps saves on any step; every other
// step (-1 for a non-number, -2 when absent) is answered 404.
//
// The save stores the posted protocol under the identity the request gives
// it: the addressed case in the version "version" names, the signed-in
// user's display name as tester, a number drawn with GetProtocolNr and the
// time of the save. A posted protocol that names another test is refused
// with 403; one of another version, with a result outside 0 to 4 or with
// another number of step results than the version has steps, and a
// version that no longer exists, with 400. Nothing is stored then. After
// the save the tester goes back to the case page (303 to its fragment).

#include <functional>
#include <memory>
#include <optional>

#include "domain/test/protocol.h"
#include "domain/test/protocol_nr.h"
#include "domain/test/sequence.h"
#include "platform/http/handler.h"
#include "store/case_sql.h"
#include "store/protocol_sql.h"
#include "web/handler/execution/progress.h"

namespace vnx::web::handler::execution {

// What the save stores and reads through.
class CaseProtocolStore : public store::CaseProtocolAdder, public domain::test::CaseProtocolGetter {
 public:
  virtual base::Result<std::vector<domain::test::CaseExecutionProtocol>> GetCaseExecutionProtocols(
      const domain::id::TestID& id) const = 0;
};

// The protocol store under CaseProtocolStore.
std::shared_ptr<const CaseProtocolStore> AsCaseProtocolStore(std::shared_ptr<const store::Protocols> protocols);

// After a case of a sequence run is saved, the sequence flow takes over
// with the sequence protocol that now lists the saved case protocol; it
// writes the answer.
using SequenceHandOver = std::function<void(http::ResponseWriter& w, http::Request& r,
                                            domain::test::SequenceExecutionProtocol& seqProtocol)>;

http::Handler CaseStartPageGet();

// The route of a single case builds it once with the protocol store and
// the case store, without sequence protocol adder, meter, sequence version
// or hand-over; each request then uses a new case meter. A sequence run
// builds one per request with all of them.
http::Handler CaseExecutionPost(std::shared_ptr<const domain::test::ProtocolLister> protocolLister,
                                std::shared_ptr<const CaseProtocolStore> caseProtocolStore,
                                std::shared_ptr<const store::SequenceProtocolAdder> sequenceProtocolAdder,
                                std::shared_ptr<progressMeter> progress,
                                std::optional<domain::test::SequenceVersion> testSequenceVersion,
                                std::shared_ptr<const store::TestCaseGetter> testCaseGetter,
                                SequenceHandOver handOver = {});

}  // namespace vnx::web::handler::execution
