#pragma once

// The PDF documents of stored execution protocols, downloaded as
// "<project>-<test>-<version>-<protocol>.pdf", of a case (ProtocolCasePdf) or
// a sequence (ProtocolSequencePdf).
//
// The form values "protocolNr" and "testVersion" choose the protocol among
// all of the test's; the path segment :protocol is not read. The document
// is complete in memory before the answer begins, so a failure never sends
// part of one. Then the checks, in this order: a form value that is not a
// number of 32 bits (400 "Invalid protocol number", "Invalid test
// version"), a failure of the store, no such protocol (400 "Protocol not
// found"), a document that cannot be built. The protocol is read by its
// number, so a document costs the same whatever the test's history.

#include "platform/pdf/fonts.h"
#include "web/handler/printing/stores.h"
#include "web/handler/route.h"

namespace vnx::web::handler::printing {

// Both print in the faces of `fonts`; without them they answer 500 "PDF
// documents unavailable".
Body ProtocolCasePdf(const Stores& stores,  // caseProtocolFinder
                     platform::pdf::FontFiles fonts = platform::pdf::LiberationSans());
Body ProtocolSequencePdf(const Stores& stores,  // sequenceProtocolFinder, caseProtocols, cases
                         platform::pdf::FontFiles fonts = platform::pdf::LiberationSans());

}  // namespace vnx::web::handler::printing
