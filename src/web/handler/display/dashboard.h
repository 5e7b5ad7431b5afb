#pragma once

// The dashboard of a project: GET /:container/:project/dashboard/. For
// every test case and sequence, the result of its latest execution on each
// SUT version and variant of the project (DisplayProject needed).

#include <memory>

#include "platform/http/handler.h"
#include "web/handler/stores.h"

namespace vnx::web::handler::display {

// The protocol lists of the whole project are read once per request from
// the protocol store on the shared engine and grouped by test; the
// project is read anew from the project store there, too.
platform::http::Handler DashboardGet(std::shared_ptr<const CaseProtocolLister> caseProtocolLister,
                                     std::shared_ptr<const TestCaseLister> caseLister,
                                     std::shared_ptr<const SequenceProtocolLister> sequenceProtocolLister,
                                     std::shared_ptr<const TestSequenceLister> sequenceLister);

}  // namespace vnx::web::handler::display
