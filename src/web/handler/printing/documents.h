#pragma once

// The documents of execution protocols. A case protocol prints its run, the
// description and preconditions of the case version it ran and the result
// of each step beside the step; a sequence protocol prints its own run and
// then each of its case protocols, from a page of its own.

#include <string>
#include <string_view>

#include "domain/test/case.h"
#include "domain/test/protocol.h"
#include "domain/test/sequence.h"
#include "platform/base/result.h"
#include "platform/pdf/fonts.h"
#include "web/handler/stores.h"

namespace vnx::web::handler::printing {

// The finished document; an error when the protocol names a version the
// case does not have, or has more step results than that version has
// steps, or when the PDF writer fails (a missing font file among them).
platform::base::Result<std::string> buildPdfForCaseProtocol(
    const domain::test::CaseExecutionProtocol& protocol, const domain::test::Case& testcase,
    const platform::pdf::FontFiles& fonts = platform::pdf::LiberationSans());

// The same for a sequence protocol, whose case protocols and their cases are
// loaded one after another; the first failure ends the build, "Test Case not
// found" when a case is no longer stored.
platform::base::Result<std::string> buildPdfForSequenceProtocol(
    const domain::test::SequenceExecutionProtocol& protocol, const domain::test::Sequence& sequence,
    const CaseProtocolLister& caseProtocols, const TestCaseGetter& cases,
    const platform::pdf::FontFiles& fonts = platform::pdf::LiberationSans());

// The name without any ",".
std::string removeCommas(std::string_view name);

}  // namespace vnx::web::handler::printing
