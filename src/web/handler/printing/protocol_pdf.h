#pragma once

// The PDF documents of stored execution protocols, downloaded as
// "<project>-<test>-<version>-<protocol>.pdf":
//
//   POST …/protocols/testcases/:testcase/:protocol/pdf          ProtocolCasePdf      DisplayProject
//   POST …/protocols/testsequences/:testsequence/:protocol/pdf  ProtocolSequencePdf  DisplayProject
//
// The form values "protocolNr" and "testVersion" choose the protocol among
// all of the test's; the path segment :protocol is not read. The document
// is complete in memory before the answer begins, so a failure never sends
// part of one.

#include "platform/http/handler.h"
#include "platform/pdf/fonts.h"
#include "web/handler/printing/stores.h"

namespace vnx::web::handler::printing {

// Both print in the faces of `fonts`; without them they answer 500 "PDF
// documents unavailable".
platform::http::Handler ProtocolCasePdf(const Stores& stores,  // caseProtocols
                                        platform::pdf::FontFiles fonts = platform::pdf::LiberationSans());
platform::http::Handler ProtocolSequencePdf(const Stores& stores,  // sequenceProtocols, caseProtocols, cases
                                            platform::pdf::FontFiles fonts = platform::pdf::LiberationSans());

}  // namespace vnx::web::handler::printing
